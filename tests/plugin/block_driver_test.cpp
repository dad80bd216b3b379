// The block driver: what one block does before, around and after the effect's process (prepare
// and reset when due, MIDI sorted into the block, outputs cleared, the floating-point mode),
// driven through the base object's verbs as a wrapper drives it. What the VST wrapper adds around
// a block (the host's time query, outgoing MIDI as the host's event list) is tested in
// tests/vst/record_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/float_control.h"
#include "plugin/plugin.h"
#include "tests/plugin/driven_effect.h"

namespace {

using testsupport::Op;

class BlockDriverTest : public ::testing::Test {
  protected:
    // Declared before effect, because members are initialised in declaration order and the
    // reference binds to what d owns. GoogleTest builds a new fixture for each test, so no block
    // has run yet when a test body starts.
    testsupport::DrivenEffect d;
    testsupport::RecordingEffect& effect = *d.effect;
};

TEST_F(BlockDriverTest, FirstBlockPreparesAndResetsEvenWithoutSwitchOn) {
    d.run(64);
    ASSERT_EQ(effect.ops(), (std::vector<Op>{Op::Prepare, Op::Reset, Op::Process}));
    // For a Prepare call, index holds the block size it was given. The 128 is the effect's stored
    // size, not the 64 frames of this block.
    EXPECT_EQ(effect.call(0).index, 128);
    EXPECT_EQ(effect.call(0).sampleRate, 44100.0);
    const plugin::AudioBlock& block = effect.call(2).block;
    EXPECT_EQ(block.frames, 64);
    EXPECT_EQ(block.numInputs, 2);
    EXPECT_EQ(block.numOutputs, 2);
    // The caller's channel arrays reach process as the same pointers, not as copies.
    EXPECT_EQ(block.inputs, d.io);
    EXPECT_EQ(block.outputs, d.io);
    EXPECT_EQ(block.sampleRate, 44100.0);
    d.run(64);
    EXPECT_EQ(effect.countOf(Op::Prepare), 1);
}

TEST_F(BlockDriverTest, ZeroBlockSizeMakesPrepareTakeTheBlocksFrameCount) {
    effect.setBlockSize(0);
    d.run(96);
    EXPECT_EQ(effect.call(0).op, Op::Prepare);
    EXPECT_EQ(effect.call(0).index, 96);
}

// The stored size only grows: 16 leaves it at 128, 512 raises it, and 100 does not lower it. The
// sample rate change then makes a prepare due, which is how the raised size becomes visible.
TEST_F(BlockDriverTest, LargerBlockRaisesBlockSizeForTheNextPrepare) {
    d.run(16);
    d.run(512);
    EXPECT_EQ(effect.blockSize(), 512);
    d.run(100);
    EXPECT_EQ(effect.blockSize(), 512);
    effect.setSampleRate(96000.0);
    effect.clearCalls();
    d.run(16);
    ASSERT_EQ(effect.call(0).op, Op::Prepare);
    EXPECT_EQ(effect.call(0).index, 512);
    EXPECT_EQ(effect.call(0).sampleRate, 96000.0);
    EXPECT_EQ(effect.last(Op::Process)->block.sampleRate, 96000.0);
}

// The first data byte tags each message with its queueing order. Frames 5, 3, 5, 900 come out as
// 3, 5, 5, 255: tags 1 and 3 share frame 5 and keep their order, and 900 is pulled back to the
// last frame, 256 - 1.
TEST_F(BlockDriverTest, MidiIsSortedStablyAndClampedIntoTheBlock) {
    d.queueMidi(5, 0x90, 1);
    d.queueMidi(3, 0x90, 2);
    d.queueMidi(5, 0x80, 3);
    d.queueMidi(900, 0x90, 4);
    d.run(256);
    const testsupport::EffectCall* process = effect.last(Op::Process);
    ASSERT_NE(process, nullptr);
    ASSERT_EQ(process->block.eventCount, 4);
    const std::int32_t frames[] = {3, 5, 5, 255};
    const std::uint8_t order[] = {2, 1, 3, 4};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(process->events[i].frame, frames[i]) << i;
        EXPECT_EQ(process->events[i].bytes[1], order[i]) << i;
    }
    d.run(256);  // incoming MIDI lives for one block
    EXPECT_EQ(effect.last(Op::Process)->block.eventCount, 0);
}

TEST_F(BlockDriverTest, OnlyOutputsThatAreNotInputsAreCleared) {
    float in0[16], in1[16], out1[16];
    for (int i = 0; i < 16; ++i) {
        in0[i] = 0.5f;
        in1[i] = 0.25f;
        out1[i] = 9.0f;
    }
    float* inputs[] = {in0, in1};
    float* outputs[] = {in0, out1};  // output 0 is processed in place
    effect.runBlock(inputs, outputs, 16);
    const testsupport::EffectCall* process = effect.last(Op::Process);
    // Sampled while process runs: clearing output 0 here would have wiped the input before the
    // effect could read it.
    EXPECT_EQ(process->firstOutput[0], 0.5f);
    EXPECT_EQ(process->firstOutput[1], 0.0f);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out1[i], 0.0f);

    // Null channel pointers and arrays are skipped, not written.
    float* sparse[] = {nullptr, out1};
    // The previous block left out1 all zero, so one sample is dirtied again to show that the
    // channel after the null one is still cleared.
    out1[3] = 1.0f;
    effect.runBlock(nullptr, sparse, 16);
    EXPECT_EQ(out1[3], 0.0f);
    effect.runBlock(inputs, nullptr, 16);
    EXPECT_EQ(effect.countOf(Op::Process), 3);
}

TEST_F(BlockDriverTest, ClearingStopsAtTheBlocksFrameCount) {
    // Output 0 covers samples 4 to 19 and output 1 covers 20 to 35, which leaves four guard
    // samples at each end that must keep 7.
    std::vector<float> separate(40, 7.0f);
    float* outputs[] = {separate.data() + 4, separate.data() + 20};
    effect.runBlock(d.io, outputs, 16);
    for (int i = 0; i < 40; ++i) {
        const bool inside = (i >= 4 && i < 20) || (i >= 20 && i < 36);
        EXPECT_EQ(separate[i], inside ? 0.0f : 7.0f) << i;
    }
}

TEST_F(BlockDriverTest, ValuesReplacedAsAWholeResetOnceBeforeTheNextBlock) {
    effect.addProgram({"P", {-6.0f}});
    // Uses up the prepare and reset due on a first block, so the Reset seen later can only come
    // from the program change.
    d.run(16);
    effect.setProgram(0);
    effect.clearCalls();
    d.run(16);
    d.run(16);
    EXPECT_EQ(effect.ops(), (std::vector<Op>{Op::Reset, Op::Process, Op::Process}));
}

TEST_F(BlockDriverTest, ProcessRunsWithFlushToZeroAndTheModeIsRestoredAfter) {
    const std::uint64_t before = platform::readFloatControl();
    d.run(16);
    const std::uint64_t inside = effect.last(Op::Process)->floatControl;
    EXPECT_EQ(inside & platform::flushToZeroBits(), platform::flushToZeroBits());
    // Compared with the earlier mode rather than with zero, since the thread may already have been
    // flushing.
    EXPECT_EQ(platform::readFloatControl() & platform::flushToZeroBits(),
              before & platform::flushToZeroBits());
}

}  // namespace
