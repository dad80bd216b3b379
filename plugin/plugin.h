// The base object of an effect: its identity, channel counts and latency, the parameter
// registry with its value cells and programs, the audio settings the host announced, the state
// chunk buffer and the MIDI queues, and the block driver that turns one host call into one
// process(). It knows no plug-in format: a format's wrapper (the VST 2.4 one in vst/) drives an
// effect only through this class and its virtual operations, and offers the host's services
// through a HostLink. The concrete effect never sees an opcode.
//
// Threads: construction, destruction, resume() and the settings on the host's control thread;
// runBlock() and everything it calls on the audio thread; value cells from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "params/parameter_spec.h"
#include "plugin/audio_block.h"
#include "plugin/host_link.h"
#include "plugin/response_view.h"

// A stored program: a name and one plain value per parameter, in registration order.
struct Program {
    std::string name;
    std::vector<float> values;
};

class Plugin {
  public:
    Plugin();
    virtual ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // ---- virtual operations, in vtable order ----
    // [audio or control thread] Called before the first reset or process whenever the sample
    // rate or block size changed. Base: nothing.
    virtual void prepare(std::int32_t maxBlockSize, double sampleRate);
    // [audio or control thread] Bring the effect into its initial processing state. Base: nothing.
    virtual void reset();
    // [audio thread] Process one block.
    virtual void process(const AudioBlock& block) = 0;
    // [any thread] After every write of a value cell, with the plain value that was stored.
    virtual void parameterChanged(std::int32_t index, float plain);
    // [control thread] Effect-specific state chunk bytes. Base: none.
    virtual void writeExtraState(std::vector<std::uint8_t>& out);
    virtual void readExtraState(const std::uint8_t* data, std::uint32_t size);
    virtual void stateLoaded(std::uint32_t extraSize);
    // [control thread] The effect's own value text for a parameter; false to use the default.
    virtual bool parameterText(std::int32_t index, std::string& text);
    // [any thread] The response the effect plays, for pictures of its curve; null (the base)
    // for an effect that has none to show. The same object for the effect's whole life.
    virtual const plugin::ResponseView* responseView() const;

    // ---- parameter registry ----
    // Appends a copy of param with a new cell at toNormalized(defaultValue); returns its index.
    // Construction only.
    std::int32_t addParameter(const ParameterSpec& param);
    std::int32_t parameterCount() const { return static_cast<std::int32_t>(parameters.size()); }
    // Normalized value of parameter i; 0 for an invalid index. [any thread]
    float normalizedValue(std::int32_t index) const;
    // Plain value of parameter i (toPlain of its cell); 0 for an invalid index. [any thread]
    float plainValue(std::int32_t index) const;
    // Stores a normalized value (clamped) and reports it; NaN and invalid indexes are ignored.
    void setParameterNormalized(std::int32_t index, float normalized);
    // Stores toNormalized(plain) (clamped) and reports it; NaN and invalid indexes are ignored.
    void setParameterPlain(std::int32_t index, float plain);
    // Applies program i and flags the values as replaced; invalid indexes are ignored.
    void setProgram(std::int32_t index);

    // ---- texts and state (implemented with the parameter subsystem) ----
    std::string displayText(std::int32_t index);
    bool parameterFromText(std::int32_t index, const char* text);
    const std::vector<std::uint8_t>& getState();
    bool setState(const void* data, std::size_t size);

    // ---- the wrapper's calls ----
    // [control thread] Switch-on: prepare when due, reset, drop queued MIDI.
    void resume();
    // [audio thread] One block of `frames` (at least 1) frames on the host's buffers: flush-to-
    // zero for its duration, prepare or reset when due, the MIDI that arrived sorted, the
    // transport asked of the host, outputs that are not also inputs cleared, then process(),
    // and the MIDI the effect produced handed to the host.
    void runBlock(float** inputs, float** outputs, std::int32_t frames);

    // ---- fields, in declaration order ----
    // The format wrapper's services; null for an effect no host has been attached to. Set by
    // the wrapper after construction.
    HostLink* host = nullptr;
    const char* effectName = "";
    const char* vendorName = "";
    std::int32_t uniqueId = 0;
    std::int32_t version = 0;
    bool isSynth = false;
    std::int32_t numInputs = 2;
    std::int32_t numOutputs = 2;
    bool receivesMidi = false;
    bool sendsMidi = false;
    std::int32_t initialDelay = 0;
    std::int32_t tailSize = 0;
    std::vector<ParameterSpec> parameters;
    // One separately allocated cell per parameter, so addresses never move. A cell is a single
    // 32-bit float read and written whole with relaxed order: plain loads and stores on every
    // target, but defined behaviour when a host thread writes while the audio thread reads.
    std::vector<std::atomic<float>*> valueCells;
    std::vector<Program> programs;
    std::int32_t currentProgram = 0;
    double sampleRate = 44100.0;
    std::int32_t blockSize = 128;
    bool prepared = false;
    // Set with release order after a program or chunk wrote all cells; the block driver
    // exchanges it (acquire) and resets the effect before processing.
    std::atomic<bool> valuesChanged{false};
    std::vector<std::uint8_t> chunkBuffer;
    MidiMessage inputEvents[kMidiQueueCapacity] = {};
    std::int32_t inputEventCount = 0;
    MidiMessage outputEvents[kMidiQueueCapacity] = {};
    std::int32_t outputEventCount = 0;
    // The block handed to process(), filled in place by runBlock: a sleeping block's cost is a
    // few hundred instructions, and building the record afresh would be a good part of them.
    // Its transport fields change only through the host link.
    AudioBlock currentBlock;
};

// Defined by the effect: constructs the one concrete effect of this library.
Plugin* createEffect();
