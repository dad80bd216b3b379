#include "lv2/lv2_instance.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <cstring>
#include <limits>
#include <new>

#include "params/state_chunk.h"

namespace lv2 {

namespace {

const void* findFeature(const LV2_Feature* const* features, const char* uri) {
    if (features == nullptr) return nullptr;
    for (const LV2_Feature* const* f = features; *f != nullptr; ++f) {
        if ((*f)->URI != nullptr && std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
    }
    return nullptr;
}

// The host's largest block, or failing that its usual one, from the options it passed; 0 when
// it named neither as a 32-bit integer.
std::int32_t announcedBlockLength(const LV2_Options_Option* options, LV2_URID_Map& map) {
    if (options == nullptr) return 0;
    const LV2_URID intType = map.map(map.handle, LV2_ATOM__Int);
    const LV2_URID keys[] = {map.map(map.handle, LV2_BUF_SIZE__maxBlockLength),
                             map.map(map.handle, LV2_BUF_SIZE__nominalBlockLength)};
    for (LV2_URID key : keys) {
        for (const LV2_Options_Option* o = options; o->key != 0 || o->value != nullptr; ++o) {
            if (o->key != key || o->type != intType || o->size != sizeof(std::int32_t) ||
                o->value == nullptr) {
                continue;
            }
            std::int32_t length = 0;
            std::memcpy(&length, o->value, sizeof length);
            if (length > 0) return length;
        }
    }
    return 0;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The block driver counts frames in 32 bits; a larger run is played as several blocks.
constexpr std::uint32_t kLargestBlock = std::numeric_limits<std::int32_t>::max();

}  // namespace

Instance::Instance(Plugin* plugin, const PortLayout& layout)
    : plugin(plugin),
      ports(layout),
      controls(layout.controls, nullptr),
      lastSeen(layout.controls, 0.0f),
      inputs(layout.inputs, nullptr),
      outputs(layout.outputs, nullptr),
      inputsAt(layout.inputs, nullptr),
      outputsAt(layout.outputs, nullptr) {
    for (std::uint32_t k = 0; k < layout.controls; ++k) {
        lastSeen[k] = plugin->parameters[k].defaultValue;
    }
}

Instance::~Instance() { delete plugin; }

Instance* Instance::create(Plugin* plugin, double sampleRate, const LV2_Feature* const* features) {
    if (plugin == nullptr) return nullptr;
    auto* map = static_cast<LV2_URID_Map*>(const_cast<void*>(findFeature(features, LV2_URID__map)));
    if (map == nullptr || map->map == nullptr) return nullptr;
    Instance* instance = nullptr;
    try {
        instance = new Instance(plugin, portLayout(*plugin));
    } catch (...) {
        return nullptr;
    }
    if (const plugin::ResponseView* view = plugin->responseView()) {
        try {
            instance->display = std::make_unique<InlineDisplay>(
                *view, sampleRate, findFeature(features, kQueueDrawUri));
        } catch (...) {
            instance->plugin = nullptr;  // still the caller's
            delete instance;
            return nullptr;
        }
    }
    instance->stateKey = map->map(map->handle, kStateKeyUri);
    instance->stateType = map->map(map->handle, kStateTypeUri);
    plugin->sampleRate = sampleRate;
    const auto* options =
        static_cast<const LV2_Options_Option*>(findFeature(features, LV2_OPTIONS__options));
    if (const std::int32_t length = announcedBlockLength(options, *map)) plugin->blockSize = length;
    plugin->prepared = false;
    return instance;
}

void Instance::connect(std::uint32_t index, void* data) {
    if (index < ports.firstInput()) {
        controls[index] = static_cast<const float*>(data);
    } else if (index < ports.firstOutput()) {
        inputs[index - ports.firstInput()] = static_cast<float*>(data);
    } else if (index < ports.latency()) {
        outputs[index - ports.firstOutput()] = static_cast<float*>(data);
    } else if (index == ports.latency()) {
        latency = static_cast<float*>(data);
    }
}

void Instance::activate() { switchOnPending = true; }

void Instance::deactivate() {}

void Instance::readControls() {
    for (std::uint32_t k = 0; k < ports.controls; ++k) {
        const float* port = controls[k];
        if (port == nullptr) continue;
        const float value = *port;
        if (value != value || sameBits(value, lastSeen[k])) continue;
        lastSeen[k] = value;
        plugin->setParameterPlain(static_cast<std::int32_t>(k), value);
    }
}

void Instance::run(std::uint32_t frames) {
    if (latency != nullptr) *latency = static_cast<float>(plugin->initialDelay);
    if (frames == 0) return;
    readControls();
    if (switchOnPending) {
        switchOnPending = false;
        // The switch-on's reset reads every cell, a restored state's among them; a reset still
        // flagged for the block driver would only repeat it. Acquire pairs with the restore's
        // release, as the driver's exchange does.
        plugin->valuesChanged.exchange(false, std::memory_order_acq_rel);
        plugin->resume();
    }
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t n = frames - done < kLargestBlock ? frames - done : kLargestBlock;
        for (std::uint32_t c = 0; c < ports.inputs; ++c) {
            inputsAt[c] = inputs[c] != nullptr ? inputs[c] + done : nullptr;
        }
        for (std::uint32_t c = 0; c < ports.outputs; ++c) {
            outputsAt[c] = outputs[c] != nullptr ? outputs[c] + done : nullptr;
        }
        plugin->runBlock(inputsAt.data(), outputsAt.data(), static_cast<std::int32_t>(n));
        done += n;
    }
    if (display != nullptr) display->afterRun();
}

LV2_State_Status Instance::save(LV2_State_Store_Function store, LV2_State_Handle handle) {
    if (store == nullptr) return LV2_STATE_ERR_UNKNOWN;
    const std::vector<std::uint8_t>& chunk = plugin->getState();
    const LV2_State_Status status = store(handle, stateKey, chunk.data(), chunk.size(), stateType,
                                          LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    return status == LV2_STATE_SUCCESS ? LV2_STATE_SUCCESS : LV2_STATE_ERR_UNKNOWN;
}

LV2_State_Status Instance::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
    if (retrieve == nullptr) return LV2_STATE_ERR_UNKNOWN;
    std::size_t size = 0;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    const void* data = retrieve(handle, stateKey, &size, &type, &flags);
    if (data == nullptr) return LV2_STATE_ERR_NO_PROPERTY;
    if (type != stateType) return LV2_STATE_ERR_BAD_TYPE;
    // The reader would apply the entries before a cut; only a whole chunk may touch the cells.
    if (chunk::framedSize(data, size) != size) return LV2_STATE_ERR_UNKNOWN;
    return plugin->setState(data, size) ? LV2_STATE_SUCCESS : LV2_STATE_ERR_UNKNOWN;
}

}  // namespace lv2
