// What the block driver hands to an effect's process(): the host's own buffers (never copied),
// the MIDI that arrived for this block, sorted by frame, and the host's transport state with
// fallback values where the host gave none. One record per effect, filled in place for every
// block. Every output buffer that is not also one of the inputs arrives filled with +0.0; an
// in-place buffer holds its input.
// [audio thread]
#pragma once

#include <cstdint>

namespace plugin {

// One queued MIDI message.
struct MidiMessage {
    std::int32_t frame;     // frame offset within the block
    std::uint8_t bytes[3];  // status byte and two data bytes
    std::uint8_t size;      // meaningful bytes, 1..3
};
static_assert(sizeof(MidiMessage) == 8);

// Messages queued for one block, in either direction; more are dropped where they are queued.
inline constexpr int kMidiQueueCapacity = 1024;

// The transport fields' values when the host gives no time information.
inline constexpr double kFallbackTempo = 120.0;  // beats per minute
inline constexpr std::int32_t kFallbackBeatsPerBar = 4;
inline constexpr std::int32_t kFallbackBeatUnit = 4;

struct AudioBlock {
    float** inputs = nullptr;
    float** outputs = nullptr;
    std::int32_t numInputs = 0;
    std::int32_t numOutputs = 0;
    std::int32_t frames = 0;  // at least 1
    const MidiMessage* events = nullptr;
    std::int32_t eventCount = 0;
    double sampleRate = 44100.0;
    bool hasTransport = false;
    bool playing = false;
    bool recording = false;
    bool cycleActive = false;
    bool tempoValid = false;
    bool ppqValid = false;
    double tempo = kFallbackTempo;
    double ppqPosition = 0.0;
    double barStartPosition = 0.0;
    double cycleStart = 0.0;
    double cycleEnd = 0.0;
    double samplePosition = 0.0;
    std::int32_t timeSigNumerator = kFallbackBeatsPerBar;
    std::int32_t timeSigDenominator = kFallbackBeatUnit;
};

// Puts every transport field of `block` back to its fallback value.
inline void clearTransport(AudioBlock& block) {
    block.hasTransport = false;
    block.playing = false;
    block.recording = false;
    block.cycleActive = false;
    block.tempoValid = false;
    block.ppqValid = false;
    block.tempo = kFallbackTempo;
    block.ppqPosition = 0.0;
    block.barStartPosition = 0.0;
    block.cycleStart = 0.0;
    block.cycleEnd = 0.0;
    block.samplePosition = 0.0;
    block.timeSigNumerator = kFallbackBeatsPerBar;
    block.timeSigDenominator = kFallbackBeatUnit;
}

}  // namespace plugin
