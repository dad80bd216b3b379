// One effect instance as an LV2 host sees it: the effect, the URIDs it was given, where the host
// connected each port, the control values last seen on the ports, and the bypass. The
// descriptor's callbacks (lv2_callbacks.h) reach it through the handle; tests wrap effects of
// their own the same way.
//
// Control ports carry plain values. At the start of every run() each port whose value differs
// from the one last seen there is written to its value cell as a plain write (what the VST
// build does with a typed value), so equal values give equal cells and equal sound; a NaN is
// ignored and the cell keeps its value; unchanged ports cost nothing. activate() reads the
// ports as they are then and switches the effect on right there, whole first design included.
// restore() puts the values in and has the effect design their reset on its own thread; the
// next run() only installs it, before it reads the ports. So the audio thread never builds a
// whole design in one block, and restore() is safe while run() goes on on another thread (the
// bundle declares so). A control that changes before the first run() gets the ordinary paced
// design and cross-fade. Two exceptions: a host that connected a control port only after
// activate() (an offline tool may) had the switch-on made with values it never meant, so the
// first run() switches on again with the ports' values when they differ; and a host that runs
// without activating gets its first reset from the block driver. The first run() after
// activate() (or ever) starts bypassed or not as the switch then stands, without a fade.
//
// [control thread] create, activate, deactivate, save, destruction.
// [any thread, also while run() goes on elsewhere] restore.
// [audio thread] run and everything below it; connect may come on either.
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "lv2/inline_display.h"
#include "lv2/lv2_bundle.h"
#include "plugin/bypass_fade.h"
#include "plugin/plugin.h"

namespace lv2 {

class Instance {
  public:
    // A new instance that owns `plugin` (non-null), with its sample rate recorded and its block
    // size taken from the host's buf-size options when it gave any. urid:map is optional:
    // without it the state calls answer LV2_STATE_ERR_NO_FEATURE and the rest works. Null, with
    // `plugin` still the caller's, when the instance cannot be allocated. Throws nothing.
    static Instance* create(plugin::Plugin* plugin, double sampleRate,
                            const LV2_Feature* const* features);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Records where port `index` lives; indexes beyond the layout are ignored. Allocation-free.
    void connect(std::uint32_t index, void* data);
    // Reads the control ports and switches the effect on (prepare when due, reset with a whole
    // design), so that the next run() starts with the effect ready.
    void activate();
    // The reset a restore left, the control ports into the cells, the bypass switch, the
    // latency onto its port, then `frames` frames of audio through the effect's block driver.
    // run(0) only reports the latency.
    void run(std::uint32_t frames);
    // Keeps the effect as it is: a host may save the state of a deactivated instance.
    void deactivate() {}

    // Stores the state chunk, the same bytes as effGetChunk, under the state key and type, as
    // plain and portable data; a control port the host set since the last run() goes in with
    // the value it holds, as the next run() would take it.
    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle);
    // Applies a chunk stored under the state key: ERR_NO_PROPERTY when there is none,
    // ERR_BAD_TYPE for another type, ERR_UNKNOWN for bytes that are not one whole chunk (cut
    // off, trailing or damaged). On any failure no cell changes. On success the cells hold the
    // chunk's values, and the effect's reset with them is designed before this returns; the
    // next run() (or activate()) plays it.
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    // The inline display's picture (lv2/inline_display.h); null for an effect without one.
    InlineDisplayImage* renderDisplay(std::uint32_t width, std::uint32_t maxHeight) {
        return display != nullptr ? display->render(width, maxHeight) : nullptr;
    }

    plugin::Plugin& effect() { return *plugin; }
    const PortLayout& layout() const { return ports; }

  private:
    Instance(const plugin::Plugin& effect, const PortLayout& layout);
    // True when a port brought a new value into its cell.
    bool readControls();
    bool bypassRequested() const;
    void play(std::uint32_t done, std::uint32_t frames);

    std::unique_ptr<plugin::Plugin> plugin;
    PortLayout ports;
    // 0 when the host gave no urid:map: no state can be saved or restored.
    LV2_URID stateKey = 0;
    LV2_URID stateType = 0;
    // Sized at creation, so run() only indexes them.
    std::vector<std::int32_t> parameterOf;  // the parameter behind each control port
    std::vector<const float*> controls;
    // Plain; starts at the defaults the Turtle declares. Written by run(), read by save() too.
    std::vector<std::atomic<float>> lastSeen;
    const float* enable = nullptr;
    std::vector<float*> inputs;
    std::vector<float*> outputs;
    // The buffers as the block driver gets them: the position reached in the ports' own.
    std::vector<float*> inputsAt;
    std::vector<float*> outputsAt;
    float* latency = nullptr;
    // No run() since the switch-on (or ever): the next one takes the bypass switch as it is.
    bool startPending = true;
    // A control port was still unconnected when activate() switched the effect on.
    bool unconnectedAtSwitchOn = false;
    plugin::BypassFade bypass;
    std::unique_ptr<InlineDisplay> display;
};

}  // namespace lv2
