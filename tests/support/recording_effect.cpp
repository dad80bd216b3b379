/*
 * Implements a scripted plug-in that logs the virtual calls made on it. Each override first goes
 * through record, which either throws as scripted or hands back a cleared entry, and then fills in
 * the fields that belong to its operation. process also sends the scripted MIDI and can switch
 * program. The query methods read the log back in call order, and sampleParameters builds a
 * parameter set for tests.
 */
#include "support/recording_effect.h"

#include <stdexcept>

#include "platform/float_control.h"
#include "tests/plugin/plugin_peer.h"

namespace testsupport {

RecordingEffect::RecordingEffect() {
    testIdentity.name = "Recorder";
    testIdentity.vendor = "Test Bench";
    testIdentity.uniqueId = 0x54455354;  // 'TEST'
    testIdentity.version = 7;
    testIdentity.uri = "urn:test:recording";
    setIdentity(testIdentity);
    // Filling produce up to this capacity later needs no reallocation.
    produce.reserve(plugin::kMidiQueueCapacity);
}

RecordingEffect::~RecordingEffect() {
    if (destroyed != nullptr) *destroyed = true;
}

// Throws before counting, so a scripted failure leaves no entry in the log and the override does
// none of its own work.
EffectCall& RecordingEffect::record(Op op) {
    if (throwing && throwIn == op) throw std::runtime_error("scripted failure");
    // Calls beyond kCapacity share this one entry, so overrides can write through the reference
    // without a bounds check; the queries never see it.
    static EffectCall overflow;
    EffectCall& call = count < kCapacity ? calls[count] : overflow;
    ++count;
    // clearCalls only resets the count, so a reused entry still holds its old fields until this
    // wipes them.
    call = EffectCall{};
    call.op = op;
    return call;
}

void RecordingEffect::prepare(std::int32_t maxBlockSize, double rate) {
    EffectCall& call = record(Op::Prepare);
    call.index = maxBlockSize;
    call.sampleRate = rate;
}

void RecordingEffect::reset() {
    EffectCall& call = record(Op::Reset);
    call.valuesChangedSet = PluginPeer::valuesChanged(*this).load();
    call.floatControl = platform::readFloatControl();
}

void RecordingEffect::prepareReset() {
    EffectCall& call = record(Op::PrepareReset);
    call.valuesChangedSet = PluginPeer::valuesChanged(*this).load();
    call.floatControl = platform::readFloatControl();
}

void RecordingEffect::process(const plugin::AudioBlock& block) {
    EffectCall& call = record(Op::Process);
    call.block = block;
    call.floatControl = platform::readFloatControl();
    for (std::int32_t i = 0; i < block.eventCount && i < 16; ++i) call.events[i] = block.events[i];
    // Read before any MIDI or program change below. An absent channel reads as -1: with one
    // output, the second value is -1.
    for (int c = 0; c < 2; ++c) {
        const bool present =
            block.outputs != nullptr && c < block.numOutputs && block.outputs[c] != nullptr;
        call.firstOutput[c] = present ? block.outputs[c][0] : -1.0f;
    }
    // Stops at the first message that is refused. The list is not emptied, so the next block sends
    // it again from the start.
    for (const plugin::MidiMessage& message : produce) {
        if (!sendMidi(message)) break;
    }
    // Runs last, so any overrides it triggers are logged after this Process entry.
    if (programInProcess >= 0) setProgram(programInProcess);
}

void RecordingEffect::parameterChanged(std::int32_t index, float plain) {
    EffectCall& call = record(Op::ParameterChanged);
    call.index = index;
    call.value = plain;
}

void RecordingEffect::writeExtraState(std::vector<std::uint8_t>& out) {
    record(Op::WriteExtraState);
    // Appends, keeping whatever the caller already put in the buffer.
    out.insert(out.end(), extraState.begin(), extraState.end());
}

void RecordingEffect::readExtraState(const std::uint8_t* data, std::uint32_t size) {
    EffectCall& call = record(Op::ReadExtraState);
    call.size = size;
    // Replaces the bytes of an earlier load; a size of 0 leaves readExtra empty.
    readExtra.assign(data, data + size);
}

void RecordingEffect::stateLoaded(std::uint32_t extraSize) {
    EffectCall& call = record(Op::StateLoaded);
    call.size = extraSize;
}

bool RecordingEffect::parameterText(std::int32_t index, std::string& text) {
    EffectCall& call = record(Op::ParameterText);
    call.index = index;
    // The query is logged even when declined, and a declined one leaves the text untouched.
    if (index != customTextIndex) return false;
    text = "custom";
    return true;
}

std::vector<Op> RecordingEffect::ops() const {
    std::vector<Op> result;
    for (std::size_t i = 0; i < count && i < kCapacity; ++i) result.push_back(calls[i].op);
    return result;
}

int RecordingEffect::countOf(Op op) const {
    int n = 0;
    for (std::size_t i = 0; i < count && i < kCapacity; ++i) n += calls[i].op == op;
    return n;
}

// The pointer refers to the log itself, so after clearCalls new calls may overwrite what it shows.
const EffectCall* RecordingEffect::last(Op op) const {
    for (std::size_t i = count < kCapacity ? count : kCapacity; i > 0; --i) {
        if (calls[i - 1].op == op) return &calls[i - 1];
    }
    return nullptr;
}

// The order of the pushes fixes each parameter's index, and fields not set here keep the
// descriptor's own defaults.
std::vector<params::ParameterDescriptor> sampleParameters() {
    std::vector<params::ParameterDescriptor> params;
    params::ParameterDescriptor gain;
    gain.id = "gain";
    gain.name = "Gain";
    gain.unit = "dB";
    gain.minValue = -24.0f;
    gain.maxValue = 0.0f;
    gain.precision = 1;
    params.push_back(gain);

    params::ParameterDescriptor steps;
    steps.kind = params::ParameterKind::Integer;
    steps.id = "steps";
    steps.name = "Steps";
    steps.maxValue = 10.0f;
    steps.defaultValue = 2.0f;
    params.push_back(steps);

    params::ParameterDescriptor on;
    on.kind = params::ParameterKind::Switch;
    on.id = "on";
    on.name = "On";
    on.defaultValue = 1.0f;
    params.push_back(on);

    // The final 0 selects the first choice, "50", as the default.
    params.push_back(params::makeChoiceDescriptor("mode", "Mode", {"50", "100"}, 0));

    params::ParameterDescriptor longName;
    longName.id = "long";
    longName.name = kLongParameterName;
    longName.automatable = false;
    params.push_back(longName);
    return params;
}

}  // namespace testsupport
