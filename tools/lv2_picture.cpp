/*
 * Acts as a small LV2 host that runs a plug-in just far enough to get its inline picture. The
 * constructor loads the binary, instantiates it with a URID map and a redraw queue, and connects
 * its ports to buffers held by this object. play then sets the controls and runs one silent block,
 * and render asks the plug-in for the image. Ports are raw addresses, so the buffers must not move
 * while the instance lives.
 */
#include "tools/lv2_picture.h"

#include <dlfcn.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <stdexcept>

#include "plugin/plugin.h"

namespace render {

namespace {

// Length of the audio buffers and of the run in play; a longer run would pass the ends of the
// buffers.
constexpr std::uint32_t kBlockFrames = 256;

}  // namespace

// The map and the feature list point back into this same object, so it must stay at one address; a
// copy would still refer to the original.
struct Lv2Picture::Library {
    void* handle = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    const lv2::InlineDisplayInterface* display = nullptr;
    std::vector<std::string> uris;
    LV2_URID_Map map{this, &Library::mapUri};
    lv2::InlineDisplayQueue queue{nullptr, &Library::countDraw};
    LV2_Feature mapFeature{LV2_URID__map, &map};
    LV2_Feature queueFeature{lv2::kQueueDrawUri, &queue};
    const LV2_Feature* features[3] = {&mapFeature, &queueFeature, nullptr};

    // Ids are the position plus one, because LV2 reserves 0 for failure: the first URI gets 1, the
    // next 2, and asking for the first again gives 1.
    static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
        auto* self = static_cast<Library*>(handle);
        for (std::size_t i = 0; i < self->uris.size(); ++i) {
            if (self->uris[i] == uri) return static_cast<LV2_URID>(i + 1);
        }
        self->uris.emplace_back(uri);
        return static_cast<LV2_URID>(self->uris.size());
    }
    static void countDraw(void* handle) { ++*static_cast<int*>(handle); }
};

Lv2Picture::Lv2Picture(const std::string& binary, double sampleRate)
    : library(std::make_unique<Library>()) {
    // Set before instantiate, as the plug-in may ask for a redraw from then on and countDraw
    // writes through this pointer.
    library->queue.handle = &draws;
    library->handle = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library->handle == nullptr) throw std::runtime_error("cannot load '" + binary + "'");
    using Entry = const LV2_Descriptor* (*)(std::uint32_t);
    const auto entry = reinterpret_cast<Entry>(dlsym(library->handle, "lv2_descriptor"));
    library->descriptor = entry != nullptr ? entry(0) : nullptr;
    if (library->descriptor == nullptr) {
        throw std::runtime_error("'" + binary + "' has no LV2 descriptor");
    }
    library->display = static_cast<const lv2::InlineDisplayInterface*>(
        library->descriptor->extension_data(lv2::kInlineDisplayInterfaceUri));
    if (library->display == nullptr) {
        throw std::runtime_error("'" + binary + "' offers no inline display");
    }
    instance =
        library->descriptor->instantiate(library->descriptor, sampleRate, "", library->features);
    if (instance == nullptr) throw std::runtime_error("'" + binary + "' did not instantiate");

    // The ports as the bundle's Turtle lays them out, from the same effect's registry.
    const std::unique_ptr<plugin::Plugin> effect(plugin::createEffect());
    layout = lv2::portLayout(*effect);
    parameterOf = lv2::controlParameters(*effect);
    // Sized once before connecting: growing the vector later could move it and leave the plug-in
    // with stale addresses.
    controls.resize(layout.controls);
    for (std::uint32_t k = 0; k < layout.controls; ++k) {
        controls[k] = effect->parameter(parameterOf[k]).defaultValue;
        library->descriptor->connect_port(instance, k, &controls[k]);
    }
    library->descriptor->connect_port(instance, layout.enable(), &enable);
    silence.assign(kBlockFrames, 0.0f);
    for (std::uint32_t c = 0; c < layout.inputs; ++c) {
        library->descriptor->connect_port(instance, layout.firstInput() + c, silence.data());
    }
    for (std::uint32_t c = 0; c < layout.outputs && c < 2; ++c) {
        outputs[c].assign(kBlockFrames, 0.0f);
        library->descriptor->connect_port(instance, layout.firstOutput() + c, outputs[c].data());
    }
    library->descriptor->connect_port(instance, layout.latency(), &latency);
}

Lv2Picture::~Lv2Picture() {
    // The descriptor's functions live in the loaded binary, so the instance has to be cleaned up
    // before dlclose.
    if (instance != nullptr) {
        if (active) library->descriptor->deactivate(instance);
        library->descriptor->cleanup(instance);
    }
    if (library->handle != nullptr) dlclose(library->handle);
}

void Lv2Picture::play(const std::vector<float>& plainValues) {
    for (std::size_t k = 0; k < controls.size(); ++k) {
        // Values are indexed by parameter, controls by port: if parameterOf[2] is 5, port 2 takes
        // plainValues[5]. A control beyond the end of a short list keeps its earlier value.
        const auto parameter = static_cast<std::size_t>(parameterOf[k]);
        if (parameter < plainValues.size()) controls[k] = plainValues[parameter];
    }
    // LV2 wants a deactivate between two activations; activating anew makes each play start from
    // reset state, not from the previous one.
    if (active) library->descriptor->deactivate(instance);
    library->descriptor->activate(instance);
    active = true;
    library->descriptor->run(instance, kBlockFrames);
}

const lv2::InlineDisplayImage* Lv2Picture::render(std::uint32_t width, std::uint32_t maxHeight) {
    return library->display->render(instance, width, maxHeight);
}

}  // namespace render
