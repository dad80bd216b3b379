// Preloaded into Debian 12's lv2apply (lilv 0.24) by the tool-level test: that version
// instantiates every plug-in with no features at all, although ours, as its Turtle declares,
// needs urid:map and refuses to start without one. This library wraps lilv's instantiate and,
// only when the host passed no features, hands the plug-in a URID map. Everything else
// lv2apply does (reading the file, setting the controls by symbol, running, writing) is its own.
#include <dlfcn.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <cstring>

namespace {

constexpr unsigned kCapacity = 256;
char uris[kCapacity][256];
unsigned count = 0;

LV2_URID map(LV2_URID_Map_Handle, const char* uri) {
    for (unsigned i = 0; i < count; ++i) {
        if (std::strcmp(uris[i], uri) == 0) return i + 1;
    }
    if (count == kCapacity || std::strlen(uri) >= sizeof uris[0]) return 0;
    std::strcpy(uris[count], uri);
    return ++count;
}

LV2_URID_Map mapFeature = {nullptr, &map};
const LV2_Feature kMap = {LV2_URID__map, &mapFeature};
const LV2_Feature* const kFeatures[] = {&kMap, nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) void* lilv_plugin_instantiate(
    const void* plugin, double rate, const LV2_Feature* const* features) {
    using Instantiate = void* (*)(const void*, double, const LV2_Feature* const*);
    static const auto real = reinterpret_cast<Instantiate>(dlsym(RTLD_NEXT, __func__));
    return real(plugin, rate, features != nullptr ? features : kFeatures);
}
