// One effect instance as an LV2 host sees it: the effect, the URIDs it was given, where the host
// connected each port, and the control values last seen on the ports. The descriptor's callbacks
// (lv2_callbacks.h) reach it through the handle; tests wrap effects of their own the same way.
//
// Control ports carry plain values. At the start of every run() each port whose value differs
// from the one last seen there is written to its value cell as a plain write (what the VST
// build does with a typed value), so equal values give equal cells and equal sound; a NaN is
// ignored and the cell keeps its value; unchanged ports cost nothing. The effect is switched on
// by the first run() after activate(), once that block's values are in the cells: a host sets
// its controls before it runs, as a VST host sets its parameters before switching on.
//
// [control thread] create, activate, deactivate, save, restore, destruction.
// [audio thread] run and everything below it; connect may come on either.
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "lv2/inline_display.h"
#include "lv2/lv2_bundle.h"
#include "plugin/plugin.h"

namespace lv2 {

class Instance {
  public:
    // A new instance that owns `plugin` (non-null), with its sample rate recorded and its block
    // size taken from the host's buf-size options when it gave any. Null, with `plugin` still
    // the caller's, when the features lack urid:map or the instance cannot be allocated.
    // Throws nothing.
    static Instance* create(Plugin* plugin, double sampleRate, const LV2_Feature* const* features);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Records where port `index` lives; indexes beyond the layout are ignored. Allocation-free.
    void connect(std::uint32_t index, void* data);
    // The next run() switches the effect on (prepare when due, reset with a whole design).
    void activate();
    // The control ports into the cells, the latency onto its port, then `frames` frames of audio
    // through the effect's block driver. run(0) only reports the latency.
    void run(std::uint32_t frames);
    // Keeps the effect as it is: a host may save the state of a deactivated instance.
    void deactivate();

    // Stores the state chunk, the same bytes as effGetChunk, under the state key and type, as
    // plain and portable data.
    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle);
    // Applies a chunk stored under the state key: ERR_NO_PROPERTY when there is none,
    // ERR_BAD_TYPE for another type, ERR_UNKNOWN for bytes that are not one whole chunk (cut
    // off, trailing or damaged). On any failure no cell changes. On success the cells hold the
    // chunk's values and the audio thread resets the effect before its next block.
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    // The inline display's picture (lv2/inline_display.h); null for an effect without one.
    InlineDisplayImage* renderDisplay(std::uint32_t width, std::uint32_t maxHeight) {
        return display != nullptr ? display->render(width, maxHeight) : nullptr;
    }

    Plugin& effect() { return *plugin; }
    const PortLayout& layout() const { return ports; }

  private:
    Instance(Plugin* plugin, const PortLayout& layout);
    void readControls();

    Plugin* plugin;
    PortLayout ports;
    LV2_URID stateKey = 0;
    LV2_URID stateType = 0;
    // Sized at creation, so run() only indexes them.
    std::vector<const float*> controls;
    std::vector<float> lastSeen;  // plain; starts at the defaults the Turtle declares
    std::vector<float*> inputs;
    std::vector<float*> outputs;
    // The buffers as the block driver gets them: the ports' own, or, for a run longer than it
    // counts, the position reached in them.
    std::vector<float*> inputsAt;
    std::vector<float*> outputsAt;
    float* latency = nullptr;
    bool switchOnPending = false;
    std::unique_ptr<InlineDisplay> display;
};

}  // namespace lv2
