#include "host/block_driver.h"

#include <cstddef>
#include <cstring>

#include "host/effect_record.h"
#include "host/float_mode.h"
#include "host/plugin.h"

namespace host {

void setParameterCallback(vst::AEffect* effect, vst::VstInt32 index, float value) noexcept {
    try {
        if (Plugin* plugin = pluginOf(effect)) plugin->setParameterNormalized(index, value);
    } catch (...) {
        // An effect's parameterChanged failing must not unwind into the host.
    }
}

float getParameterCallback(vst::AEffect* effect, vst::VstInt32 index) noexcept {
    if (Plugin* plugin = pluginOf(effect)) return plugin->normalizedValue(index);
    return 0.0f;
}

void processReplacingCallback(vst::AEffect* effect, float** inputs, float** outputs,
                              vst::VstInt32 frames) noexcept {
    Plugin* plugin = pluginOf(effect);
    if (plugin == nullptr || frames < 1) return;
    try {
        plugin->runBlock(inputs, outputs, frames);
    } catch (...) {
        // The block is lost, and with it its MIDI; the guard has restored the floating-point
        // mode.
        plugin->inputEventCount = 0;
    }
}

}  // namespace host

namespace {

// The outgoing list is a VstEvents record whose pointer array continues into the room behind
// it: the room must follow without a gap and hold a full queue.
using OutgoingList = decltype(Plugin::outgoingList);
static_assert(offsetof(OutgoingList, more) == sizeof(vst::VstEvents));
static_assert(sizeof(OutgoingList) - offsetof(vst::VstEvents, events) >=
              sizeof(vst::VstEvent*) * kMidiQueueCapacity);

// Insertion sort by frame: an entry passes another only when that one's frame is strictly
// greater, so messages for the same frame keep their arrival order (a note-off and the
// note-on that follows it on one frame must not swap).
void sortByFrame(MidiMessage* events, std::int32_t count) {
    for (std::int32_t i = 1; i < count; ++i) {
        const MidiMessage moving = events[i];
        std::int32_t j = i;
        while (j > 0 && events[j - 1].frame > moving.frame) {
            events[j] = events[j - 1];
            --j;
        }
        events[j] = moving;
    }
}

std::int32_t clampCount(std::int32_t count) {
    if (count < 0) return 0;
    return count > kMidiQueueCapacity ? kMidiQueueCapacity : count;
}

void readTransport(const vst::VstTimeInfo& time, AudioBlock& block) {
    const vst::VstInt32 f = time.flags;
    block.hasTransport = true;
    block.playing = (f & vst::kVstTransportPlaying) != 0;
    block.recording = (f & vst::kVstTransportRecording) != 0;
    block.cycleActive = (f & vst::kVstTransportCycleActive) != 0;
    block.tempoValid = (f & vst::kVstTempoValid) != 0;
    block.ppqValid = (f & vst::kVstPpqPosValid) != 0;
    if (block.tempoValid) block.tempo = time.tempo;
    if (block.ppqValid) block.ppqPosition = time.ppqPos;
    if (f & vst::kVstBarsValid) block.barStartPosition = time.barStartPos;
    if (f & vst::kVstCyclePosValid) {
        block.cycleStart = time.cycleStartPos;
        block.cycleEnd = time.cycleEndPos;
    }
    if (f & vst::kVstTimeSigValid) {
        block.timeSigNumerator = time.timeSigNumerator;
        block.timeSigDenominator = time.timeSigDenominator;
    }
    block.samplePosition = time.samplePos;
}

bool isInputBuffer(float* const* inputs, std::int32_t numInputs, const float* buffer) {
    if (inputs == nullptr) return false;
    for (std::int32_t c = 0; c < numInputs; ++c) {
        if (inputs[c] == buffer) return true;
    }
    return false;
}

}  // namespace

void Plugin::runBlock(float** inputs, float** outputs, std::int32_t frames) {
    host::ScopedFlushToZero flushToZero;

    if (!prepared) {
        prepare(blockSize > 0 ? blockSize : frames, sampleRate);
        prepared = true;
    }
    // Acquire pairs with the release store of a program or chunk load: every cell it wrote is
    // visible to reset(); release keeps this block's own reads after the exchange.
    if (valuesChanged.exchange(false, std::memory_order_acq_rel)) reset();
    if (frames > blockSize) blockSize = frames;

    AudioBlock block;
    block.inputs = inputs;
    block.outputs = outputs;
    block.numInputs = numInputs;
    block.numOutputs = numOutputs;
    block.frames = frames;

    inputEventCount = clampCount(inputEventCount);
    sortByFrame(inputEvents, inputEventCount);
    for (std::int32_t i = 0; i < inputEventCount; ++i) {
        if (inputEvents[i].frame >= frames) inputEvents[i].frame = frames - 1;
    }
    block.events = inputEvents;
    block.eventCount = inputEventCount;
    block.sampleRate = sampleRate;

    if (hostCallback != nullptr && effectRecord != nullptr) {
        const vst::VstIntPtr answer = hostCallback(effectRecord, vst::audioMasterGetTime, 0,
                                                   host::kTimeQueryFlags, nullptr, 0.0f);
        if (answer != 0) readTransport(*reinterpret_cast<const vst::VstTimeInfo*>(answer), block);
    }

    // Outputs that are not also inputs start silent; an in-place buffer keeps its input.
    if (outputs != nullptr) {
        for (std::int32_t c = 0; c < numOutputs; ++c) {
            float* out = outputs[c];
            if (out == nullptr || isInputBuffer(inputs, numInputs, out)) continue;
            std::memset(out, 0, sizeof(float) * static_cast<std::size_t>(frames));
        }
    }

    outputEventCount = 0;
    process(block);
    inputEventCount = 0;

    const std::int32_t outgoing = clampCount(outputEventCount);
    if (outgoing != 0 && hostCallback != nullptr && effectRecord != nullptr && sendsMidi) {
        for (std::int32_t i = 0; i < outgoing; ++i) {
            vst::VstMidiEvent& event = outgoingMidi[i];
            std::memset(&event, 0, sizeof(event));
            event.type = vst::kVstMidiType;
            event.byteSize = static_cast<vst::VstInt32>(sizeof(vst::VstMidiEvent));
            event.deltaFrames = outputEvents[i].frame;
            for (int b = 0; b < 3; ++b) {
                event.midiData[b] = static_cast<char>(outputEvents[i].bytes[b]);
            }
            outgoingPointers[i] = reinterpret_cast<vst::VstEvent*>(&event);
        }
        outgoingList.list.numEvents = outgoing;
        outgoingList.list.reserved = 0;
        // The pointer array runs on past the two entries the record declares, into the room
        // reserved behind it; copied as bytes so no index leaves a declared array.
        std::memcpy(
            reinterpret_cast<unsigned char*>(&outgoingList) + offsetof(vst::VstEvents, events),
            outgoingPointers, sizeof(vst::VstEvent*) * static_cast<std::size_t>(outgoing));
        hostCallback(effectRecord, vst::audioMasterProcessEvents, 0, 0, &outgoingList, 0.0f);
        outputEventCount = 0;
    }
}
