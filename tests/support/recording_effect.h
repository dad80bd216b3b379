// A test effect that records every virtual call the host boundary makes, in order, with its
// arguments, in fixed storage (so recording on the audio path allocates nothing). It can be told
// to throw from any operation, to check that nothing unwinds into the host, and to produce
// outgoing MIDI from process().
//
//     auto* effect = new RecordingEffect();        // owned by the record from here on
//     effect->addParameter(param);                  // before the record is made
//     AEffect* e = vst::createEffectRecord(effect, FakeHost::callback);
//     ... drive e ...
//     EXPECT_EQ(effect->ops(), (std::vector<Op>{Op::Prepare, Op::Reset, Op::Process}));
//     dispatch(e, effClose);                       // destroys the effect
//
// `destroyed`, when set, is raised by the destructor, which outlives the object.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "plugin/audio_block.h"
#include "plugin/plugin.h"

namespace testsupport {

enum class Op {
    Prepare,
    Reset,
    Process,
    ParameterChanged,
    WriteExtraState,
    ReadExtraState,
    StateLoaded,
    ParameterText,
    PrepareReset,
};

inline std::ostream& operator<<(std::ostream& out, Op op) {
    static const char* const names[] = {"Prepare",          "Reset",           "Process",
                                        "ParameterChanged", "WriteExtraState", "ReadExtraState",
                                        "StateLoaded",      "ParameterText",   "PrepareReset"};
    return out << names[static_cast<int>(op)];
}

struct EffectCall {
    Op op;
    std::int32_t index;        // prepare: block size; parameterChanged, parameterText: index
    float value;               // parameterChanged: plain value
    double sampleRate;         // prepare
    std::uint32_t size;        // readExtraState, stateLoaded
    plugin::AudioBlock block;  // process (pointers are the host's)
    bool valuesChangedSet;     // reset: the flag as reset saw it
    std::array<plugin::MidiMessage, 16> events;  // process: the first events of the block
    float firstOutput[2];  // process: outputs[c][0] as process found it, for c = 0, 1
    // process, reset, prepareReset: the floating-point control register
    std::uint64_t floatControl;
};

class RecordingEffect : public plugin::Plugin {
  public:
    static constexpr std::size_t kCapacity = 512;

    RecordingEffect();
    ~RecordingEffect() override;

    void prepare(std::int32_t maxBlockSize, double sampleRate) override;
    void reset() override;
    void process(const plugin::AudioBlock& block) override;
    void parameterChanged(std::int32_t index, float plain) override;
    void writeExtraState(std::vector<std::uint8_t>& out) override;
    void readExtraState(const std::uint8_t* data, std::uint32_t size) override;
    void stateLoaded(std::uint32_t extraSize) override;
    bool parameterText(std::int32_t index, std::string& text) override;
    void prepareReset() override;

    // What hosts read of the effect, for tests to change before (or while) a host looks.
    plugin::Identity testIdentity;
    using Plugin::addParameter;
    using Plugin::addProgram;
    using Plugin::declaredProperties;

    // ---- script ----
    Op throwIn = Op::ParameterText;  // which operation throws, when `throwing` is set
    bool throwing = false;
    std::vector<std::uint8_t> extraState;      // what writeExtraState appends
    std::int32_t customTextIndex = -1;         // parameterText answers "custom" for this index
    std::vector<plugin::MidiMessage> produce;  // sent as the block's outgoing MIDI by process()
    std::int32_t programInProcess = -1;  // process() applies this program, as on a MIDI change
    bool* destroyed = nullptr;

    // ---- record ----
    std::size_t callCount() const { return count; }
    const EffectCall& call(std::size_t i) const { return calls[i]; }
    std::vector<Op> ops() const;
    int countOf(Op op) const;
    const EffectCall* last(Op op) const;
    std::vector<std::uint8_t> readExtra;  // the bytes readExtraState received
    void clearCalls() { count = 0; }

  private:
    EffectCall& record(Op op);

    std::array<EffectCall, kCapacity> calls{};
    std::size_t count = 0;
};

// Five parameters, one of each kind and a long name, for effects under test:
//   0 "gain"  Continuous -24..0 dB, default 0, precision 1
//   1 "steps" Integer 0..10, default 2
//   2 "on"    Switch, default 1
//   3 "mode"  Choice "50", "100", default 0
//   4 "long"  Continuous 0..1 with a 40-character name, not automatable
std::vector<params::ParameterDescriptor> sampleParameters();
inline constexpr const char* kLongParameterName = "A parameter name forty characters long!!";

}  // namespace testsupport
