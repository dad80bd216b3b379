#include "lv2/lv2_instance.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <algorithm>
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

// A control port's value, read whole: the host owns the memory and may write it on another
// thread while a save() reads it (a host that writes its ports whole, as an aligned 32-bit store
// on every target, then races with nobody). A plain load on every target.
float readPort(const float* port) {
    float value;
    __atomic_load(port, &value, __ATOMIC_RELAXED);
    return value;
}

// The block driver counts frames in 32 bits; a larger run is played as several blocks.
constexpr std::uint32_t kLargestBlock = std::numeric_limits<std::int32_t>::max();

}  // namespace

Instance::Instance(const plugin::Plugin& effect, const PortLayout& layout)
    : ports(layout),
      parameterOf(controlParameters(effect)),
      controls(layout.controls, nullptr),
      lastSeen(layout.controls),
      inputs(layout.inputs, nullptr),
      outputs(layout.outputs, nullptr),
      inputsAt(layout.inputs, nullptr),
      outputsAt(layout.outputs, nullptr) {
    for (std::uint32_t k = 0; k < layout.controls; ++k) {
        lastSeen[k].store(effect.parameter(parameterOf[k]).defaultValue, std::memory_order_relaxed);
    }
    const plugin::Properties& properties = effect.properties();
    bypass.configure(static_cast<std::int32_t>(layout.outputs), properties.initialDelay,
                     properties.fadeFrames);
}

Instance::~Instance() = default;

Instance* Instance::create(plugin::Plugin* plugin, double sampleRate,
                           const LV2_Feature* const* features) {
    if (plugin == nullptr) return nullptr;
    // Everything that can fail comes before the instance takes the effect over, so that a
    // failure leaves the effect with the caller, as the contract says.
    std::unique_ptr<Instance> instance;
    LV2_URID stateKey = 0;
    LV2_URID stateType = 0;
    std::int32_t blockLength = 0;
    try {
        instance.reset(new Instance(*plugin, portLayout(*plugin)));
        auto* map =
            static_cast<LV2_URID_Map*>(const_cast<void*>(findFeature(features, LV2_URID__map)));
        if (map != nullptr && map->map != nullptr) {
            const plugin::Identity& identity = plugin->identity();
            stateKey = map->map(map->handle, stateKeyUri(identity).c_str());
            stateType = map->map(map->handle, stateTypeUri(identity).c_str());
            const auto* options =
                static_cast<const LV2_Options_Option*>(findFeature(features, LV2_OPTIONS__options));
            blockLength = announcedBlockLength(options, *map);
        }
        if (const plugin::ResponseView* view = plugin->responseView()) {
            instance->display = std::make_unique<InlineDisplay>(
                *view, sampleRate, findFeature(features, kQueueDrawUri));
        }
    } catch (...) {
        return nullptr;
    }
    instance->stateKey = stateKey;
    instance->stateType = stateType;
    plugin->setSampleRate(sampleRate);
    if (blockLength > 0) plugin->setBlockSize(blockLength);
    instance->plugin.reset(plugin);
    return instance.release();
}

void Instance::connect(std::uint32_t index, void* data) {
    if (index < ports.enable()) {
        controls[index] = static_cast<const float*>(data);
    } else if (index == ports.enable()) {
        enable = static_cast<const float*>(data);
    } else if (index < ports.firstOutput()) {
        inputs[index - ports.firstInput()] = static_cast<float*>(data);
    } else if (index < ports.latency()) {
        outputs[index - ports.firstOutput()] = static_cast<float*>(data);
    } else if (index == ports.latency()) {
        // Written at once: a host may read it from an instance that never runs.
        latency = static_cast<float*>(data);
        if (latency != nullptr) *latency = static_cast<float>(plugin->properties().initialDelay);
    }
}

void Instance::activate() {
    bypass.clear();
    startPending = true;
    readControls();
    unconnectedAtSwitchOn = std::find(controls.begin(), controls.end(), nullptr) != controls.end();
    plugin->resetNow();
    // The switch-on may have given the fade another length (another rate).
    bypass.setFadeFrames(plugin->properties().fadeFrames);
}

bool Instance::readControls() {
    bool changed = false;
    for (std::uint32_t k = 0; k < ports.controls; ++k) {
        const float* port = controls[k];
        if (port == nullptr) continue;
        const float value = readPort(port);
        if (value != value || sameBits(value, lastSeen[k].load(std::memory_order_relaxed))) {
            continue;
        }
        lastSeen[k].store(value, std::memory_order_relaxed);
        plugin->setParameterPlain(parameterOf[k], value);
        changed = true;
    }
    return changed;
}

// Zero bypasses, and so does anything below it (-0.0 included), as LV2 reads the enabled
// designation; an unconnected switch, or a NaN on it, leaves the effect in.
bool Instance::bypassRequested() const { return enable != nullptr && readPort(enable) <= 0.0f; }

void Instance::run(std::uint32_t frames) {
    if (latency != nullptr) *latency = static_cast<float>(plugin->properties().initialDelay);
    if (frames == 0) return;
    // A restore or a load leaves its reset to the next block: it runs first, before the ports'
    // own changes, so that they come after the restored values as they would between runs.
    plugin->takePendingLoad();
    const bool changed = readControls();
    if (unconnectedAtSwitchOn) {
        // The switch-on designed for values the host had not connected yet; these are the ones
        // it meant from the start, and no sound has left the effect since: switched on anew
        // with them, instead of a cross-fade from a design nobody asked for.
        unconnectedAtSwitchOn = false;
        if (changed) plugin->resetNow();
    }
    if (startPending) {
        // No sound has left the effect since the switch-on (or ever): it starts as the switch
        // stands now, without a fade, whenever the host connected the switch and set it.
        startPending = false;
        bypass.jumpTo(bypassRequested());
    } else {
        bypass.setBypassed(bypassRequested());
    }
    for (std::uint32_t done = 0; done < frames;) {
        // While the bypass mixes, in pieces it can hold.
        const std::uint32_t limit = bypass.idle()
                                        ? kLargestBlock
                                        : static_cast<std::uint32_t>(plugin::BypassFade::kMaxBlock);
        const std::uint32_t n = frames - done < limit ? frames - done : limit;
        play(done, n);
        done += n;
    }
    if (display != nullptr) display->afterRun();
}

void Instance::play(std::uint32_t done, std::uint32_t frames) {
    for (std::uint32_t c = 0; c < ports.inputs; ++c) {
        inputsAt[c] = inputs[c] != nullptr ? inputs[c] + done : nullptr;
    }
    for (std::uint32_t c = 0; c < ports.outputs; ++c) {
        outputsAt[c] = outputs[c] != nullptr ? outputs[c] + done : nullptr;
    }
    const auto n = static_cast<std::int32_t>(frames);
    bypass.before(inputsAt.data(), static_cast<std::int32_t>(ports.inputs), n);
    plugin->runBlock(inputsAt.data(), outputsAt.data(), n);
    bypass.after(outputsAt.data(), static_cast<std::int32_t>(ports.outputs), n);
}

LV2_State_Status Instance::save(LV2_State_Store_Function store, LV2_State_Handle handle) {
    if (stateKey == 0) return LV2_STATE_ERR_NO_FEATURE;
    if (store == nullptr) return LV2_STATE_ERR_UNKNOWN;
    // A control the host set since the last run() is what the ports hold, and the next run()
    // would give the effect: the state holds it too.
    std::vector<float> pending(static_cast<std::size_t>(plugin->parameterCount()),
                               std::numeric_limits<float>::quiet_NaN());
    for (std::uint32_t k = 0; k < ports.controls; ++k) {
        const float* port = controls[k];
        if (port == nullptr) continue;
        const float value = readPort(port);
        if (value == value && !sameBits(value, lastSeen[k].load(std::memory_order_relaxed))) {
            pending[static_cast<std::size_t>(parameterOf[k])] = value;
        }
    }
    const std::vector<std::uint8_t>& chunk = plugin->getState(pending);
    const LV2_State_Status status = store(handle, stateKey, chunk.data(), chunk.size(), stateType,
                                          LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    return status == LV2_STATE_SUCCESS ? LV2_STATE_SUCCESS : LV2_STATE_ERR_UNKNOWN;
}

LV2_State_Status Instance::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
    if (stateKey == 0) return LV2_STATE_ERR_NO_FEATURE;
    if (retrieve == nullptr) return LV2_STATE_ERR_UNKNOWN;
    std::size_t size = 0;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    const void* data = retrieve(handle, stateKey, &size, &type, &flags);
    if (data == nullptr) return LV2_STATE_ERR_NO_PROPERTY;
    if (type != stateType) return LV2_STATE_ERR_BAD_TYPE;
    // A sized value holds exactly one chunk: bytes beyond or short of its own framing are
    // damage, refused before any cell changes.
    if (params::framedSize(data, size) != size) return LV2_STATE_ERR_UNKNOWN;
    // The values go into the cells, and the effect designs their reset here, on the thread that
    // restores; the next run() plays it. Nothing else that run() touches changes here, so run()
    // may go on meanwhile on another thread.
    if (!plugin->setState(data, size)) return LV2_STATE_ERR_UNKNOWN;
    return LV2_STATE_SUCCESS;
}

}  // namespace lv2
