/*
 * Forwards an LV2 host's C calls to the Instance behind the handle. instantiateEffect makes that
 * object, the port, activation and run calls work on it, and cleanup deletes it. extensionData
 * hands out two constant tables, for state and for the inline display, whose functions take the
 * same handle. Exceptions caught on the way become an error status, a null picture or a lost
 * block.
 */
#include "lv2/lv2_callbacks.h"

#include <lv2/state/state.h>

#include <cstring>

#include "lv2/lv2_instance.h"

namespace lv2 {

namespace {

// The cast is unchecked, so the handle must be one that instantiateEffect returned. Null stays
// null, which the callers test for.
Instance* instanceOf(LV2_Handle handle) { return static_cast<Instance*>(handle); }

LV2_State_Status saveState(LV2_Handle handle, LV2_State_Store_Function store,
                           LV2_State_Handle storeHandle, std::uint32_t,
                           const LV2_Feature* const*) noexcept {
    Instance* instance = instanceOf(handle);
    if (instance == nullptr) return LV2_STATE_ERR_UNKNOWN;
    // The function is noexcept, so an exception passing this point would end the host's process.
    try {
        return instance->save(store, storeHandle);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status restoreState(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                              LV2_State_Handle retrieveHandle, std::uint32_t,
                              const LV2_Feature* const*) noexcept {
    Instance* instance = instanceOf(handle);
    if (instance == nullptr) return LV2_STATE_ERR_UNKNOWN;
    try {
        return instance->restore(retrieve, retrieveHandle);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

// Filled by position: save comes first, then restore.
constexpr LV2_State_Interface kStateInterface = {&saveState, &restoreState};

InlineDisplayImage* renderDisplay(LV2_Handle handle, std::uint32_t width,
                                  std::uint32_t maxHeight) noexcept {
    Instance* instance = instanceOf(handle);
    if (instance == nullptr) return nullptr;
    // InlineDisplay::render also answers null when it has nothing to draw, so the host sees a
    // failure as a missing picture.
    try {
        return instance->renderDisplay(width, maxHeight);
    } catch (...) {
        return nullptr;
    }
}

constexpr InlineDisplayInterface kInlineDisplayInterface = {&renderDisplay};

}  // namespace

LV2_Handle instantiateEffect(plugin::EffectFactory factory, double sampleRate,
                             const LV2_Feature* const* features) noexcept {
    // The wrapping step receives only the effect, so the rate and the feature list reach
    // Instance::create by capture.
    return plugin::wrapNewEffect(factory,
                                 [sampleRate, features](plugin::Plugin* effect) -> LV2_Handle {
                                     return Instance::create(effect, sampleRate, features);
                                 });
}

void connectPort(LV2_Handle handle, std::uint32_t port, void* data) noexcept {
    if (Instance* instance = instanceOf(handle)) instance->connect(port, data);
}

void activate(LV2_Handle handle) noexcept {
    Instance* instance = instanceOf(handle);
    if (instance == nullptr) return;
    try {
        instance->activate();
    } catch (...) {
        // The effect failed to switch on; the first block tries again.
    }
}

void run(LV2_Handle handle, std::uint32_t frames) noexcept {
    Instance* instance = instanceOf(handle);
    if (instance == nullptr) return;
    try {
        instance->run(frames);
    } catch (...) {
        // The block is lost, and with it its MIDI; the guard has restored the floating-point
        // mode.
        instance->effect().dropBlockEvents();
    }
}

void deactivate(LV2_Handle handle) noexcept {
    // There is no try block here or in connectPort, so the Instance methods they call must not
    // throw.
    if (Instance* instance = instanceOf(handle)) instance->deactivate();
}

void cleanup(LV2_Handle handle) noexcept {
    // The effect's destructor is not expected to throw; if it does, what remains leaks rather
    // than unwinding into the host.
    try {
        delete instanceOf(handle);
    } catch (...) {
    }
}

const void* extensionData(const char* uri) noexcept {
    if (uri == nullptr) return nullptr;
    // Compared by content, since the host passes its own copy of the URI. The tables are static,
    // so the pointers stay valid while the library is loaded.
    if (std::strcmp(uri, LV2_STATE__interface) == 0) return &kStateInterface;
    if (std::strcmp(uri, kInlineDisplayInterfaceUri) == 0) return &kInlineDisplayInterface;
    return nullptr;
}

}  // namespace lv2
