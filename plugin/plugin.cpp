#include "plugin/plugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "params/parameter_text.h"
#include "params/state_chunk.h"
#include "plugin/float_mode.h"
#include "plugin/silence.h"

namespace plugin {

// A cell must be a plain 32-bit store and load on every target: a lock behind an atomic would
// put a lock on the audio path.
static_assert(std::atomic<float>::is_always_lock_free);
static_assert(sizeof(std::atomic<float>) == sizeof(float));
// The block's thread mark is stored and read on the audio path.
static_assert(std::atomic<std::thread::id>::is_always_lock_free);

const Identity Plugin::kAnonymous{};

Plugin::Plugin() = default;

// The cells are the only members that do not release themselves.
Plugin::~Plugin() {
    for (std::atomic<float>* cell : valueCells) delete cell;
}

void Plugin::prepare(std::int32_t, double) {}

void Plugin::reset() {}

void Plugin::parameterChanged(std::int32_t, float) {}

void Plugin::writeExtraState(std::vector<std::uint8_t>&) {}

void Plugin::readExtraState(const std::uint8_t*, std::uint32_t) {}

void Plugin::stateLoaded(std::uint32_t) {}

void Plugin::prepareReset() {}

bool Plugin::parameterText(std::int32_t, std::string&) { return false; }

const ResponseView* Plugin::responseView() const { return nullptr; }

void Plugin::switchingOn(double) {}

std::int32_t Plugin::addParameter(const params::ParameterDescriptor& param) {
    const float initial = params::clampUnit(param.toNormalized(param.defaultValue));
    // Every step that can throw comes before the first change that would need undoing, so a
    // failed registration leaves the two lists the same length.
    auto cell = std::make_unique<std::atomic<float>>(initial);
    valueCells.reserve(valueCells.size() + 1);
    parameters.push_back(param);
    valueCells.push_back(cell.release());
    return parameterCount() - 1;
}

float Plugin::normalizedValue(std::int32_t index) const {
    if (index < 0 || index >= parameterCount()) return 0.0f;
    return valueCells[index]->load(std::memory_order_relaxed);
}

float Plugin::plainValue(std::int32_t index) const {
    if (index < 0 || index >= parameterCount()) return 0.0f;
    return parameters[index].toPlain(valueCells[index]->load(std::memory_order_relaxed));
}

void Plugin::setParameterNormalized(std::int32_t index, float normalized) {
    if (index < 0 || index >= parameterCount() || std::isnan(normalized)) return;
    const float stored = params::clampUnit(normalized);
    valueCells[index]->store(stored, std::memory_order_relaxed);
    parameterChanged(index, parameters[index].toPlain(stored));
}

void Plugin::setParameterPlain(std::int32_t index, float plain) {
    if (index < 0 || index >= parameterCount() || std::isnan(plain)) return;
    const params::ParameterDescriptor& param = parameters[index];
    const float stored = params::clampUnit(param.toNormalized(plain));
    valueCells[index]->store(stored, std::memory_order_relaxed);
    parameterChanged(index, param.toPlain(stored));
}

void Plugin::addProgram(Program program) { programs.push_back(std::move(program)); }

const char* Plugin::programName(std::int32_t index) const {
    if (index < 0 || index >= programCount()) return nullptr;
    return programs[index].name.c_str();
}

namespace {

// Counts a load for as long as it writes cells and prepares the reset, also when it fails. The
// count goes up before the first cell write: a thread that acquires anything released after a
// write (an effect's own count of writes, from parameterChanged) sees it up, or back down with
// the values-changed flag already set.
class LoadUnderWay {
  public:
    explicit LoadUnderWay(std::atomic<std::int32_t>& count) : count(count) {
        count.fetch_add(1, std::memory_order_relaxed);
    }
    ~LoadUnderWay() { count.fetch_sub(1, std::memory_order_release); }
    LoadUnderWay(const LoadUnderWay&) = delete;
    LoadUnderWay& operator=(const LoadUnderWay&) = delete;

  private:
    std::atomic<std::int32_t>& count;
};

}  // namespace

void Plugin::setProgram(std::int32_t index) {
    if (index < 0 || index >= static_cast<std::int32_t>(programs.size())) return;
    const LoadUnderWay load(loadsUnderWay);
    currentProgram = index;
    const std::vector<float>& values = programs[index].values;
    const std::size_t count = std::min(parameters.size(), values.size());
    for (std::size_t k = 0; k < count; ++k) {
        const params::ParameterDescriptor& param = parameters[k];
        const float stored = params::clampUnit(param.toNormalized(values[k]));
        valueCells[k]->store(stored, std::memory_order_relaxed);
        parameterChanged(static_cast<std::int32_t>(k), param.toPlain(stored));
    }
    valuesReplaced();
}

void Plugin::valuesReplaced() {
    // From inside a block (process() reacting to a program change) the next block is on this
    // very thread: building the reset here would cost it just the same, only earlier.
    if (blockThread.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
        try {
            ScopedFlushToZero flushToZero;
            prepareReset();
        } catch (...) {
            // Nothing was prepared: the reset computes everything, as it always may.
        }
    }
    // Publishes the cell stores above to the audio thread, which acquires the flag.
    valuesChanged.store(true, std::memory_order_release);
}

std::string Plugin::displayText(std::int32_t index) {
    if (index < 0 || index >= parameterCount()) return std::string();
    const float plain = plainValue(index);
    std::string text;
    if (parameterText(index, text)) return text;
    return parameters[index].valueText(plain);
}

bool Plugin::parameterFromText(std::int32_t index, const char* text) {
    if (text == nullptr || index < 0 || index >= parameterCount()) return false;
    float plain = 0.0f;
    if (!params::parsePlainValue(parameters[index], text, plain) || std::isnan(plain)) return false;
    setParameterPlain(index, plain);
    return true;
}

const std::vector<std::uint8_t>& Plugin::getState() {
    std::vector<std::uint8_t> extra;
    writeExtraState(extra);
    params::writeState(parameters, valueCells, extra, chunkBuffer);
    return chunkBuffer;
}

const std::vector<std::uint8_t>& Plugin::getState(const std::vector<float>& pending) {
    // The chunk writer reads cells: these are copies, with the pending values stored into them.
    const std::size_t count = parameters.size();
    std::unique_ptr<std::atomic<float>[]> copies(new std::atomic<float>[count]);
    std::vector<std::atomic<float>*> cells(count);
    for (std::size_t k = 0; k < count; ++k) {
        float value = valueCells[k]->load(std::memory_order_relaxed);
        if (k < pending.size() && !std::isnan(pending[k])) {
            value = params::clampUnit(parameters[k].toNormalized(pending[k]));
        }
        copies[k].store(value, std::memory_order_relaxed);
        cells[k] = &copies[k];
    }
    std::vector<std::uint8_t> extra;
    writeExtraState(extra);
    params::writeState(parameters, cells, extra, chunkBuffer);
    return chunkBuffer;
}

namespace {

// Stores what the chunk reader decided on exactly as a single host write does.
class CellWriter final : public params::StateReceiver {
  public:
    explicit CellWriter(Plugin& effect) : effect(effect) {}
    void storeNormalized(std::int32_t index, float normalized) override {
        effect.setParameterNormalized(index, normalized);
    }

  private:
    Plugin& effect;
};

}  // namespace

bool Plugin::setState(const void* data, std::size_t size) {
    const LoadUnderWay load(loadsUnderWay);
    CellWriter writer(*this);
    const params::ReadResult result = params::readState(data, size, parameters, writer);
    if (!result.accepted) return false;
    if (result.extraSize != 0) readExtraState(result.extra, result.extraSize);
    stateLoaded(result.extraSize);
    valuesReplaced();
    return true;
}

void Plugin::setSampleRate(double rate) {
    audio.sampleRate = rate;
    audio.prepared = false;
}

void Plugin::setBlockSize(std::int32_t frames) {
    audio.blockSize = frames;
    audio.prepared = false;
}

// The stored settings as they are, or, before any block size is known, the block at hand.
void Plugin::prepareWhenDue(std::int32_t frames) {
    if (audio.prepared) return;
    prepare(audio.blockSize > 0 ? audio.blockSize : frames, audio.sampleRate);
    audio.prepared = true;
}

void Plugin::resetEffect() {
    ScopedFlushToZero flushToZero;
    reset();
    resetDone = true;
}

void Plugin::switchOn() {
    switchingOn(audio.sampleRate);
    prepareWhenDue(audio.blockSize);
    resetEffect();
    // MIDI queued while switched off belongs to no block that will run.
    inputEventCount = 0;
}

void Plugin::resetNow() {
    // Acquire pairs with the release store of a program or chunk load, as the block driver's
    // exchange does: the reset below reads every cell that load wrote. The change counts as
    // taken over only once the reset has run: one that fails leaves it to the next block.
    const bool pending = valuesChanged.load(std::memory_order_acquire);
    switchOn();
    if (pending) valuesChanged.store(false, std::memory_order_relaxed);
}

void Plugin::takePendingLoad() {
    // Before the first reset the first block's own comes first, with the values as they are then.
    if (!resetDone) return;
    // As the block driver takes it: acquire pairs with the load's release.
    if (!valuesChanged.load(std::memory_order_relaxed) ||
        !valuesChanged.exchange(false, std::memory_order_acq_rel)) {
        return;
    }
    prepareWhenDue(audio.blockSize);
    resetEffect();
}

bool Plugin::queueMidi(const MidiMessage& message) {
    if (inputEventCount >= kMidiQueueCapacity) return false;
    inputEvents[inputEventCount++] = message;
    return true;
}

bool Plugin::sendMidi(const MidiMessage& message) {
    if (outputEventCount >= kMidiQueueCapacity) return false;
    outputEvents[outputEventCount++] = message;
    return true;
}

namespace {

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

bool isInputBuffer(float* const* inputs, std::int32_t numInputs, const float* buffer) {
    if (inputs == nullptr) return false;
    for (std::int32_t c = 0; c < numInputs; ++c) {
        if (inputs[c] == buffer) return true;
    }
    return false;
}

}  // namespace

namespace {

// Marks the calling thread as the one inside a block for as long as the block runs, also when an
// exception leaves it.
class BlockThreadMark {
  public:
    explicit BlockThreadMark(std::atomic<std::thread::id>& mark) : mark(mark) {
        mark.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    ~BlockThreadMark() { mark.store(std::thread::id(), std::memory_order_relaxed); }
    BlockThreadMark(const BlockThreadMark&) = delete;
    BlockThreadMark& operator=(const BlockThreadMark&) = delete;

  private:
    std::atomic<std::thread::id>& mark;
};

}  // namespace

void Plugin::runBlock(float** inputs, float** outputs, std::int32_t frames) {
    ScopedFlushToZero flushToZero;
    const BlockThreadMark inside(blockThread);

    prepareWhenDue(frames);
    // Acquire pairs with the release store of a program or chunk load: every cell it wrote is
    // visible to reset(); release keeps this block's own reads after the exchange. A plain look
    // first: the exchange is an atomic read-modify-write, and nearly every block finds nothing.
    if (valuesChanged.load(std::memory_order_relaxed) &&
        valuesChanged.exchange(false, std::memory_order_acq_rel)) {
        resetEffect();
    }
    // A host that sends audio without ever switching on: the first block resets here, so the
    // effect never processes from the empty state construction left.
    if (!resetDone) resetEffect();
    if (frames > audio.blockSize) audio.blockSize = frames;

    AudioBlock& block = currentBlock;
    block.inputs = inputs;
    block.outputs = outputs;
    block.numInputs = declared.numInputs;
    block.numOutputs = declared.numOutputs;
    block.frames = frames;

    inputEventCount = clampCount(inputEventCount);
    sortByFrame(inputEvents, inputEventCount);
    for (std::int32_t i = 0; i < inputEventCount; ++i) {
        if (inputEvents[i].frame >= frames) inputEvents[i].frame = frames - 1;
    }
    block.events = inputEvents;
    block.eventCount = inputEventCount;
    block.sampleRate = audio.sampleRate;

    if (host != nullptr) host->readTransport(block);

    // Outputs that are not also inputs start silent; an in-place buffer keeps its input.
    if (outputs != nullptr) {
        for (std::int32_t c = 0; c < declared.numOutputs; ++c) {
            float* out = outputs[c];
            if (out == nullptr || isInputBuffer(inputs, declared.numInputs, out)) continue;
            writeSilence(out, frames);
        }
    }

    outputEventCount = 0;
    process(block);
    inputEventCount = 0;

    const std::int32_t outgoing = clampCount(outputEventCount);
    if (outgoing != 0 && declared.sendsMidi && host != nullptr &&
        host->sendMidi(outputEvents, outgoing)) {
        outputEventCount = 0;
    }
}

}  // namespace plugin
