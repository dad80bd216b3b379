// Placeholder entry until the boundary lands.
#include "host/vst_abi.h"
extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(vst::HostCallback) {
    return nullptr;
}
