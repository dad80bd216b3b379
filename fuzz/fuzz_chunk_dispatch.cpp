// Arbitrary bytes as a state chunk, the way a host hands one over from a project file: through
// effSetChunk on a switched-on equalizer, followed by a block (which resets and designs when the
// chunk was accepted) and a chunk read back with effGetChunk. Every input is its own exact-size
// heap block, so a read past the host's data is an address sanitizer error.
//
// Checked on every input:
// - the answer is 1 or 0; a rejected chunk that fails before its first entry changes nothing;
// - every cell is within 0..1 and never NaN;
// - an accepted chunk makes the next block reset: it ends with one report of every parameter;
// - the block after it gives finite output;
// - the chunk read back restores every cell on a fresh instance, and writes the same bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_host.h"

namespace {

using fuzz::fail;

constexpr int kFrames = 64;

vst::AEffect* instance() {
    static vst::AEffect* e = [] {
        vst::AEffect* created = fuzz::createInstance();
        fuzz::dispatch(created, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
        fuzz::dispatch(created, vst::effSetBlockSize, 0, kFrames);
        fuzz::dispatch(created, vst::effMainsChanged, 0, 1);
        // The first block after the switch-on sends its parameter report.
        float left[kFrames] = {}, right[kFrames] = {};
        float* io[2] = {left, right};
        created->processReplacing(created, io, io, kFrames);
        return created;
    }();
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vst::AEffect* e = instance();
    const fuzz::Cells before = fuzz::readCells(e);
    std::unique_ptr<std::uint8_t[]> chunk(new std::uint8_t[size == 0 ? 1 : size]);
    if (size != 0) std::memcpy(chunk.get(), data, size);

    const vst::VstIntPtr accepted =
        fuzz::dispatch(e, vst::effSetChunk, 0, static_cast<vst::VstIntPtr>(size), chunk.get());
    if (accepted != 0 && accepted != 1) fail("effSetChunk answer");
    const fuzz::Cells loaded = fuzz::readCells(e);
    const bool noEntries = size < 12 || std::memcmp(data, "VOKT", 4) != 0;
    if (noEntries) {
        if (accepted != 0) fail("chunk without header accepted");
        fuzz::expectSameCells(before, loaded, "a chunk without header changed a cell");
    }

    float left[kFrames], right[kFrames];
    for (int i = 0; i < kFrames; ++i) {
        left[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
        right[i] = 0.25f;
    }
    float* io[2] = {left, right};
    const long reportsBefore = fuzz::Host::automations;
    e->processReplacing(e, io, io, kFrames);
    const long reports = fuzz::Host::automations - reportsBefore;
    if (reports != (accepted ? fuzz::kEqualizerParameters : 0)) {
        fail("the block after a chunk did not reset exactly when it was accepted");
    }
    for (int i = 0; i < kFrames; ++i) {
        if (!std::isfinite(left[i]) || !std::isfinite(right[i])) fail("output not finite");
    }
    fuzz::expectSameCells(loaded, fuzz::readCells(e), "a block changed a cell");
    fuzz::checkChunkRestoresFreshInstance(e);
    return 0;
}
