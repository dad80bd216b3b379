// The base object of an effect: its identity, channel counts and latency, the parameter
// registry with its value cells and programs, the audio settings the host announced, the state
// chunk buffer and the MIDI queues, and the block driver that turns one host call into one
// process(). It knows no plug-in format: a format's wrapper (vst/, lv2/) drives an effect only
// through the verbs below, which call the effect's protected hooks, and offers the host's
// services through a HostLink. The concrete effect never sees an opcode or a port; no wrapper
// writes a field.
//
// Threads: construction, destruction, switchOn()/resetNow() and the settings on the host's
// control thread; runBlock() and everything it calls on the audio thread; value cells from any
// thread; programs and chunks from any thread, also while blocks run elsewhere (a load prepares
// the effect's next reset on its own thread and hands it over without a lock).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "params/parameter_descriptor.h"
#include "plugin/audio_block.h"
#include "plugin/host_link.h"
#include "plugin/response_view.h"

namespace testsupport {
struct PluginPeer;
}  // namespace testsupport

namespace plugin {

// What a plug-in is called and filed under, in every format: one constant record the effect
// fills and hands to the base object at construction; both wrappers read it from there. The
// texts are the library's constants.
struct Identity {
    const char* name = "";      // effect and product name
    const char* vendor = "";    // vendor, and the maintainer LV2 hosts show
    std::int32_t uniqueId = 0;  // the VST unique id
    std::int32_t version = 0;   // the VST effect and vendor version
    // The LV2 plug-in URI. The state, preset and port group URIs are this text (or the family's,
    // below) followed by ':' and a name of their own.
    const char* uri = "";
    const char* lv2Class = "Plugin";  // the LV2 core class, without its prefix ("EQPlugin")
    // The release, as package managers and LV2 hosts compare them (minor and micro version).
    std::int32_t releaseMinor = 0;
    std::int32_t releaseMicro = 0;
    const char* summary = "";      // one line, for hosts that show a short description
    const char* description = "";  // a paragraph
    const char* license = "";      // the licence's URI
    const char* brand = "";        // at most 10 characters, for hosts with little room
    const char* label = "";        // the name in at most 16 characters
    // The URI the state, preset and port group URIs derive from, when not the plug-in's own: an
    // edition of another plug-in files them under that one's, so that state and presets pass
    // between the two. Empty: the plug-in's URI.
    const char* familyUri = "";
};

// The shape the host sees: channels, MIDI, latency and tail. Declared by the effect at
// construction and never changed once a wrapper has taken it, the fade's length apart.
struct Properties {
    bool isSynth = false;
    std::int32_t numInputs = 2;
    std::int32_t numOutputs = 2;
    bool receivesMidi = false;
    bool sendsMidi = false;
    std::int32_t initialDelay = 0;  // latency in frames reported to the host
    std::int32_t tailSize = 0;
    // How long a click-free switch between the effect and its bypass takes, in frames, for
    // wrappers that offer one. An effect that counts its times at the host's rate may change it
    // in switchingOn(); a wrapper takes it again after every switch-on.
    std::int32_t fadeFrames = 256;
};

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

    // [any thread] The response the effect plays, for pictures of its curve; null (the base)
    // for an effect that has none to show. The same object for the effect's whole life.
    virtual const ResponseView* responseView() const;

    // ---- what the host reads ----
    const Identity& identity() const { return *identityRecord; }
    const Properties& properties() const { return declared; }

    // ---- parameter registry ----
    std::int32_t parameterCount() const { return static_cast<std::int32_t>(parameters.size()); }
    // The descriptor of parameter i (a valid index). [any thread]
    const params::ParameterDescriptor& parameter(std::int32_t index) const {
        return parameters[index];
    }
    // Normalized value of parameter i; 0 for an invalid index. [any thread]
    float normalizedValue(std::int32_t index) const;
    // Plain value of parameter i (toPlain of its cell); 0 for an invalid index. [any thread]
    float plainValue(std::int32_t index) const;
    // Stores a normalized value (clamped) and reports it; NaN and invalid indexes are ignored.
    void setParameterNormalized(std::int32_t index, float normalized);
    // Stores toNormalized(plain) (clamped) and reports it; NaN and invalid indexes are ignored.
    void setParameterPlain(std::int32_t index, float plain);

    // ---- programs ----
    std::int32_t programCount() const { return static_cast<std::int32_t>(programs.size()); }
    // The name of program i; null for an invalid index.
    const char* programName(std::int32_t index) const;
    // The program last applied (an index that may lie outside the list).
    std::int32_t programIndex() const { return currentProgram; }
    // Applies program i and flags the values as replaced; invalid indexes are ignored. Off the
    // audio thread the effect prepares its next reset here (prepareReset).
    void setProgram(std::int32_t index);

    // ---- texts and state (implemented with the parameter subsystem) ----
    std::string displayText(std::int32_t index);
    bool parameterFromText(std::int32_t index, const char* text);
    // The state chunk of the current values, in a buffer that stays valid until the next call.
    const std::vector<std::uint8_t>& getState();
    // The same with the plain values of `pending` (one per parameter; NaN for none) in place of
    // the cells they differ from, stored as setParameterPlain would store them: for a wrapper
    // that holds values the effect has not been given yet. No cell changes.
    const std::vector<std::uint8_t>& getState(const std::vector<float>& pending);
    // Applies a whole state chunk, or nothing: a chunk that is rejected (a bad header, or
    // entries cut off) changes no value. True when it was applied; the values then count as
    // replaced, and the effect resets before its next block. Off the audio thread the effect
    // prepares that reset here (prepareReset).
    bool setState(const void* data, std::size_t size);

    // ---- the wrapper's verbs ----
    // [control thread] Attaches the format wrapper's services; null detaches them.
    void attachHost(HostLink* link) { host = link; }
    HostLink* hostLink() const { return host; }
    // [control thread, while not processing] The host's sample rate and largest block; either
    // change makes prepare run again before the next reset or block.
    void setSampleRate(double rate);
    void setBlockSize(std::int32_t frames);
    double sampleRate() const { return audio.sampleRate; }
    std::int32_t blockSize() const { return audio.blockSize; }
    // [control thread, while not processing] Switch-on: prepare when due, reset, drop queued
    // MIDI. A bulk change of the values that is still pending stays pending: the next block
    // resets again. Switching off needs no verb: the effect stays as it is.
    void switchOn();
    // [control thread, while not processing] What switchOn does, and a pending bulk change of the
    // values taken over with it, so that the next block starts with the effect ready and runs no
    // reset of its own: for hosts that never call the audio thread while this runs.
    void resetNow();
    // [audio thread, before a block] The reset that a program or chunk load left for the next
    // block, run now, as that block would run it: for a wrapper that hands the effect values of
    // its own between the load and the block, which must come after the load's reset. Nothing
    // before the effect's first reset (that one comes with the first block).
    void takePendingLoad();
    // [audio thread, just before a block] Queues one incoming message for the next block; false
    // when the queue is full and the message was dropped.
    bool queueMidi(const MidiMessage& message);
    std::int32_t queuedMidiCount() const { return inputEventCount; }
    const MidiMessage& queuedMidi(std::int32_t index) const { return inputEvents[index]; }
    // [audio thread] Forgets the queued MIDI: the block it was for is lost.
    void dropBlockEvents() { inputEventCount = 0; }
    // [audio thread] One block of `frames` (at least 1) frames on the host's buffers: flush-to-
    // zero for its duration, prepare or reset when due (a host that never switched the effect on
    // gets its first reset here), the MIDI that arrived sorted, the transport asked of the host,
    // outputs that are not also inputs cleared, then process(), and the MIDI the effect produced
    // handed to the host.
    void runBlock(float** inputs, float** outputs, std::int32_t frames);

  protected:
    // ---- the effect's hooks: the base calls them from its verbs ----
    // Every reset and every prepareReset runs with the floating-point mode of an audio block
    // (flush-to-zero), wherever it runs, so what they compute does not depend on the thread.
    // [control thread, while not processing] The first step of every switch-on, with the rate
    // the host announced last (as it came, perhaps not a number): the one place for work the
    // audio thread must never do, such as building the tables of a new sample rate. Never
    // called from a block, so a rate set while switched on takes effect at the next switch-on.
    // Base: nothing.
    virtual void switchingOn(double sampleRate);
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
    // [the loading thread: any thread but one inside a block] After a program or a chunk wrote
    // every cell and before the values count as replaced: what the next reset would compute
    // from the cells may be built here, where it costs the audio thread nothing, for that reset
    // to install. The reset must come out the same whether it installs or computes: it checks
    // that what was built still fits the cells. Concurrent with the audio thread's blocks.
    // Base: nothing.
    virtual void prepareReset();

    // ---- what an effect declares, during its construction ----
    // The record must outlive the effect (a constant of the library).
    void setIdentity(const Identity& record) { identityRecord = &record; }
    Properties& declaredProperties() { return declared; }
    // Appends a copy of param with a new cell at toNormalized(defaultValue); returns its index.
    std::int32_t addParameter(const params::ParameterDescriptor& param);
    void addProgram(Program program);
    // [audio thread, inside process] Queues one outgoing message; false when the queue is full.
    bool sendMidi(const MidiMessage& message);
    // [audio thread] A program or chunk is replacing the values, or has replaced them since
    // this block began: the next block's reset takes them over, so work the effect would start
    // from the cells now (a design of them) would only be thrown away.
    bool valuesPending() const {
        return loadsUnderWay.load(std::memory_order_acquire) != 0 ||
               valuesChanged.load(std::memory_order_acquire);
    }

  private:
    friend struct testsupport::PluginPeer;

    struct AudioSettings {
        double sampleRate = 44100.0;
        std::int32_t blockSize = 128;  // the largest block known
        bool prepared = false;         // prepare has run since the rate or block size last changed
    };

    static const Identity kAnonymous;

    void prepareWhenDue(std::int32_t frames);
    // The reset of a switch-on, a pending load or a first block, with a block's floating-point
    // mode.
    void resetEffect();
    // A program or chunk wrote every cell: the effect prepares the reset unless this runs inside
    // a block, and the values count as replaced.
    void valuesReplaced();

    // ---- fields, in declaration order ----
    // The format wrapper's services; null for an effect no host has been attached to.
    HostLink* host = nullptr;
    const Identity* identityRecord = &kAnonymous;
    Properties declared;
    std::vector<params::ParameterDescriptor> parameters;
    // One separately allocated cell per parameter, so addresses never move. A cell is a single
    // 32-bit float read and written whole with relaxed order: plain loads and stores on every
    // target, but defined behaviour when a host thread writes while the audio thread reads.
    std::vector<std::atomic<float>*> valueCells;
    std::vector<Program> programs;
    std::int32_t currentProgram = 0;
    AudioSettings audio;
    // Set with release order after a program or chunk wrote all cells; the block driver
    // exchanges it (acquire) and resets the effect before processing.
    std::atomic<bool> valuesChanged{false};
    // Programs and chunks writing cells right now, counted before their first cell write.
    std::atomic<std::int32_t> loadsUnderWay{0};
    // Whether any reset has run: a host that sends audio without switching on gets one first,
    // so an effect never processes from a state no reset made.
    bool resetDone = false;
    // The thread running a block now, and a default id between blocks: a load that finds its
    // own thread here comes from inside process() and leaves the work to the next block.
    std::atomic<std::thread::id> blockThread{};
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

// Constructs one effect.
using EffectFactory = Plugin* (*)();

// One effect a library offers: how to make one, and the identity it carries, for entry points
// that name the effect before there is one (an LV2 host lists descriptors by URI).
struct EffectEntry {
    EffectFactory create = nullptr;
    const Identity* identity = nullptr;  // constant-initialised
};

// Defined by the effect: the effects this library offers, in an order that is part of its
// interface (an LV2 binary's descriptor indexes; each VST binary offers one of them, chosen when
// it is linked). Past the last, an entry with neither.
EffectEntry libraryEffect(std::int32_t index);

// The library's first effect, and its identity.
inline Plugin* createEffect() { return libraryEffect(0).create(); }
inline const Identity& effectIdentity() { return *libraryEffect(0).identity; }

// The creation path both entry points share: a new effect from `factory`, handed to `wrap`
// (a callable taking Plugin* and returning the wrapper's handle, null when it could not be
// made). The wrapper owns the effect once it returned a handle; otherwise the effect is
// destroyed. Running out of memory, or an effect failing in its constructor, gives null: nothing
// unwinds into the host, and nothing leaks.
template <class Wrap>
auto wrapNewEffect(EffectFactory factory, Wrap&& wrap) noexcept -> decltype(wrap(nullptr)) {
    if (factory == nullptr) return nullptr;
    try {
        std::unique_ptr<Plugin> effect(factory());
        if (effect == nullptr) return nullptr;
        auto handle = wrap(effect.get());
        if (handle != nullptr) effect.release();
        return handle;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace plugin
