// Placeholder until the boundary lands: never creates an instance.
#include "host/vst_abi.h"
extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(vst::HostCallback) {
    return nullptr;
}
