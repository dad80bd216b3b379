// The base object's lifecycle, parameter registry, programs and state, driven through its verbs
// as a format wrapper drives it. What the VST wrapper adds (its opcodes, closing the instance,
// keeping an effect's failure from the host) is tested in tests/vst/record_test.cpp.
#include "plugin/plugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "platform/float_control.h"
#include "tests/plugin/driven_effect.h"
#include "tests/plugin/plugin_peer.h"

namespace {

using testsupport::Op;
using testsupport::RecordingEffect;

class PluginTest : public ::testing::Test {
  protected:
    testsupport::DrivenEffect d;
    RecordingEffect& effect = *d.effect;
};

TEST_F(PluginTest, SwitchingOnTwicePreparesOnceAndResetsTwice) {
    effect.switchOn();
    effect.switchOn();
    EXPECT_EQ(effect.ops(), (std::vector<Op>{Op::Prepare, Op::Reset, Op::Reset}));
    EXPECT_EQ(effect.call(0).index, 128);
    EXPECT_EQ(effect.call(0).sampleRate, 44100.0);
}

TEST_F(PluginTest, NewSettingsArePreparedBeforeTheNextReset) {
    effect.switchOn();
    effect.setSampleRate(48000.0);
    effect.setBlockSize(256);
    effect.switchOn();
    ASSERT_EQ(effect.ops(), (std::vector<Op>{Op::Prepare, Op::Reset, Op::Prepare, Op::Reset}));
    EXPECT_EQ(effect.call(2).index, 256);
    EXPECT_EQ(effect.call(2).sampleRate, 48000.0);
}

TEST_F(PluginTest, MidiSentBeforeSwitchOnNeverReachesProcess) {
    d.queueMidi(0, 0x90, 60, 100);
    effect.switchOn();
    d.run(32);
    const testsupport::EffectCall* process = effect.last(Op::Process);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(process->block.eventCount, 0);
}

TEST(ParameterRegistry, AddParameterNumbersInOrderAndStartsAtTheDefault) {
    auto effect = std::make_unique<RecordingEffect>();
    std::int32_t expected = 0;
    for (const params::ParameterDescriptor& param : testsupport::sampleParameters()) {
        EXPECT_EQ(effect->addParameter(param), expected++);
    }
    params::ParameterDescriptor outside;  // 0..1, default beyond the range
    outside.defaultValue = 3.0f;
    EXPECT_EQ(effect->addParameter(outside), 5);
    const float initial[] = {1.0f, 0.2f, 1.0f, 0.0f, 0.0f, 1.0f};
    ASSERT_EQ(effect->parameterCount(), 6);
    for (std::int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(effect->normalizedValue(i), initial[i]) << i;
        EXPECT_EQ(testsupport::PluginPeer::valueCell(*effect, i)->load(), initial[i]) << i;
    }
    EXPECT_EQ(effect->plainValue(1), 2.0f);
    EXPECT_EQ(effect->normalizedValue(-1), 0.0f);
    EXPECT_EQ(effect->plainValue(6), 0.0f);
    EXPECT_EQ(effect->callCount(), 0u);  // registration reports nothing
}

// One host write and its outcome. The stored and reported fields are compared only when applied is
// true; in the other rows they are placeholders.
struct WriteCase {
    std::int32_t index;
    float value;
    bool applied;
    float stored;
    float reported;
};

// Normalized writes, as a host's are: clamped, stored, reported as the plain value of what was
// stored; invalid indexes and NaN change nothing and report nothing.
TEST_F(PluginTest, SetParameterClampsStoresAndReportsThePlainValue) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const WriteCase cases[] = {
        {0, 1.7f, true, 1.0f, 0.0f},
        {0, -0.2f, true, 0.0f, -24.0f},
        {0, 0.5f, true, 0.5f, -12.0f},
        {1, 0.05f, true, 0.05f, 1.0f},
        {1, 0.04f, true, 0.04f, 0.0f},
        {2, 0.5f, true, 0.5f, 1.0f},
        {3, 0.49f, true, 0.49f, 0.0f},
        {0, nan, false, 0.0f, 0.0f},
        {-1, 0.5f, false, 0.0f, 0.0f},
        {5, 0.5f, false, 0.0f, 0.0f},
        {std::numeric_limits<std::int32_t>::max(), 0.5f, false, 0.0f, 0.0f},
    };
    for (const WriteCase& c : cases) {
        effect.clearCalls();
        const float before = effect.normalizedValue(c.index);
        effect.setParameterNormalized(c.index, c.value);
        if (c.applied) {
            EXPECT_EQ(effect.normalizedValue(c.index), c.stored) << c.index << " " << c.value;
            ASSERT_EQ(effect.ops(), (std::vector<Op>{Op::ParameterChanged}));
            EXPECT_EQ(effect.call(0).index, c.index);
            EXPECT_EQ(effect.call(0).value, c.reported) << c.index << " " << c.value;
        } else {
            EXPECT_EQ(effect.normalizedValue(c.index), before) << c.index;
            EXPECT_EQ(effect.callCount(), 0u) << c.index << " " << c.value;
        }
    }
    EXPECT_EQ(effect.normalizedValue(-1), 0.0f);
    EXPECT_EQ(effect.normalizedValue(5), 0.0f);
    EXPECT_FALSE(testsupport::PluginPeer::valuesChanged(effect)
                     .load());  // single writes never flag a bulk change
}

TEST(ParameterRegistry, SetParameterPlainClampsThroughTheMappingAndIgnoresNaN) {
    auto effect = std::make_unique<RecordingEffect>();
    for (const params::ParameterDescriptor& param : testsupport::sampleParameters())
        effect->addParameter(param);
    effect->setParameterPlain(0, -12.0f);
    EXPECT_EQ(effect->normalizedValue(0), 0.5f);
    effect->setParameterPlain(0, 7.0f);
    EXPECT_EQ(effect->normalizedValue(0), 1.0f);
    effect->setParameterPlain(0, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(effect->normalizedValue(0), 0.0f);
    EXPECT_EQ(effect->last(Op::ParameterChanged)->value, -24.0f);
    effect->setParameterPlain(1, 2.5f);  // integers take fractions; reads round
    EXPECT_EQ(effect->normalizedValue(1), 0.25f);
    EXPECT_EQ(effect->last(Op::ParameterChanged)->value, 3.0f);

    effect->clearCalls();
    effect->setParameterPlain(0, std::numeric_limits<float>::quiet_NaN());
    effect->setParameterPlain(9, 0.0f);
    effect->setParameterNormalized(0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(effect->normalizedValue(0), 0.0f);
    EXPECT_EQ(effect->callCount(), 0u);
}

TEST_F(PluginTest, ProgramAppliesItsValuesAndTheNextBlockResetsOnce) {
    effect.addProgram({"Flat", {-6.0f, 10.0f, 0.0f, 1.0f, 0.25f}});
    effect.addProgram({"Short", {-18.0f}});  // fewer values than parameters
    d.run(16);
    effect.clearCalls();

    effect.setProgram(0);
    EXPECT_EQ(effect.programIndex(), 0);
    const float expected[] = {0.75f, 1.0f, 0.0f, 1.0f, 0.25f};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(effect.normalizedValue(i), expected[i]) << i;
    ASSERT_EQ(effect.countOf(Op::ParameterChanged), 5);
    EXPECT_EQ(effect.call(1).value, 10.0f);  // reported as plain values, in index order

    effect.setProgram(1);
    EXPECT_EQ(effect.programIndex(), 1);
    EXPECT_EQ(effect.normalizedValue(0), 0.25f);
    EXPECT_EQ(effect.normalizedValue(1), 1.0f);  // kept

    effect.clearCalls();
    d.run(16);
    d.run(16);
    EXPECT_EQ(effect.ops(), (std::vector<Op>{Op::Reset, Op::Process, Op::Process}));
    EXPECT_TRUE(effect.call(0).valuesChangedSet == false);  // consumed before reset runs
}

TEST_F(PluginTest, InvalidProgramChangesNothing) {
    effect.addProgram({"Only", {0.0f}});
    const float before = effect.normalizedValue(0);
    for (std::int32_t index : {-1, 1, 100}) {
        effect.setProgram(index);
        EXPECT_EQ(effect.programIndex(), 0);
    }
    EXPECT_EQ(effect.normalizedValue(0), before);
    EXPECT_FALSE(testsupport::PluginPeer::valuesChanged(effect).load());
    EXPECT_EQ(effect.callCount(), 0u);
}

TEST(ParameterRegistry, ProgramOnAnEmptyListIsIgnoredButAnEmptyProgramStillFlags) {
    auto none = std::make_unique<RecordingEffect>();
    none->setProgram(0);
    EXPECT_FALSE(testsupport::PluginPeer::valuesChanged(*none).load());

    auto empty = std::make_unique<RecordingEffect>();  // no parameters, one empty program
    empty->addProgram({"Empty", {}});
    testsupport::PluginPeer::setCurrentProgram(*empty, 5);
    empty->setProgram(0);
    EXPECT_EQ(empty->programIndex(), 0);
    EXPECT_TRUE(testsupport::PluginPeer::valuesChanged(*empty).load());
}

// A load prepares the reset it leaves for the next block on its own thread, with a block's
// floating-point mode, before the values count as replaced (so the reset finds it done); a load
// from inside a block leaves the work to the next block, on the same thread anyway. An effect
// that fails while preparing still gets its reset.
TEST_F(PluginTest, LoadsPrepareTheirResetOffTheBlockThread) {
    effect.addProgram({"P", {-6.0f}});
    effect.addProgram({"Q", {-12.0f}});
    d.run(16);
    const std::vector<std::uint8_t> chunk = effect.getState();
    const std::uint64_t controlMode = platform::readFloatControl();
    for (bool program : {true, false}) {
        effect.clearCalls();
        std::thread([&] {
            if (program) {
                effect.setProgram(0);
            } else {
                effect.setState(chunk.data(), chunk.size());
            }
        }).join();
        const testsupport::EffectCall* prepared = effect.last(Op::PrepareReset);
        ASSERT_NE(prepared, nullptr) << program;
        EXPECT_EQ(effect.countOf(Op::PrepareReset), 1);
        EXPECT_FALSE(prepared->valuesChangedSet);
        EXPECT_EQ(prepared->floatControl & platform::flushToZeroBits(),
                  platform::flushToZeroBits());
        EXPECT_TRUE(testsupport::PluginPeer::valuesChanged(effect).load());
        d.run(16);
        EXPECT_EQ(effect.ops().back(), Op::Process);
        EXPECT_EQ(effect.countOf(Op::Reset), 1);
    }
    EXPECT_EQ(platform::readFloatControl(), controlMode);

    // Inside a block, as process() would answer a MIDI program change.
    effect.clearCalls();
    effect.programInProcess = 1;
    d.run(16);
    effect.programInProcess = -1;
    EXPECT_EQ(effect.normalizedValue(0), 0.5f);
    EXPECT_EQ(effect.countOf(Op::PrepareReset), 0);
    EXPECT_TRUE(testsupport::PluginPeer::valuesChanged(effect).load());
    effect.clearCalls();
    d.run(16);
    EXPECT_EQ(effect.ops(), (std::vector<Op>{Op::Reset, Op::Process}));

    effect.throwIn = Op::PrepareReset;
    effect.throwing = true;
    EXPECT_TRUE(effect.setState(chunk.data(), chunk.size()));
    effect.throwing = false;
    EXPECT_EQ(platform::readFloatControl(), controlMode);
    effect.clearCalls();
    d.run(16);
    EXPECT_EQ(effect.ops(), (std::vector<Op>{Op::Reset, Op::Process}));
}

// What a wrapper runs before it hands the effect values of its own: the reset a load left, and
// nothing else (no first reset, which the first block makes with the values as it finds them).
TEST_F(PluginTest, PendingLoadIsTakenBeforeTheBlockOnlyAfterTheFirstReset) {
    effect.addProgram({"P", {-6.0f}});
    effect.setProgram(0);
    effect.takePendingLoad();
    EXPECT_EQ(effect.countOf(Op::Reset), 0);
    d.run(16);
    effect.takePendingLoad();
    effect.setProgram(0);
    effect.clearCalls();
    effect.takePendingLoad();
    ASSERT_EQ(effect.ops(), (std::vector<Op>{Op::Reset}));
    EXPECT_EQ(effect.call(0).floatControl & platform::flushToZeroBits(),
              platform::flushToZeroBits());
    EXPECT_FALSE(testsupport::PluginPeer::valuesChanged(effect).load());
    d.run(16);
    EXPECT_EQ(effect.ops(), (std::vector<Op>{Op::Reset, Op::Process}));
}

TEST_F(PluginTest, ProgramWhileSwitchedOffResetsAtSwitchOnAndAgainAtTheBlock) {
    effect.addProgram({"One", {-3.0f}});
    effect.setProgram(0);
    effect.switchOn();
    d.run(16);
    EXPECT_EQ(effect.countOf(Op::Reset), 2);
}

TEST_F(PluginTest, StateCarriesTheEffectsExtraBytesAndFlagsAReset) {
    effect.extraState = {1, 2, 3};
    effect.setParameterNormalized(0, 0.25f);
    effect.setParameterNormalized(1, 0.7f);
    const std::vector<std::uint8_t>& state = effect.getState();
    ASSERT_GT(state.size(), 0u);
    ASSERT_EQ(&state, &testsupport::PluginPeer::chunkBuffer(effect));
    EXPECT_EQ(effect.countOf(Op::WriteExtraState), 1);
    const std::vector<std::uint8_t> saved = state;
    EXPECT_EQ(std::vector<std::uint8_t>(saved.end() - 7, saved.end()),
              (std::vector<std::uint8_t>{3, 0, 0, 0, 1, 2, 3}));

    effect.setParameterNormalized(0, 0.9f);
    effect.setParameterNormalized(1, 0.1f);
    effect.clearCalls();
    EXPECT_TRUE(effect.setState(saved.data(), saved.size()));
    EXPECT_EQ(effect.normalizedValue(0), 0.25f);
    EXPECT_EQ(effect.normalizedValue(1), 0.7f);
    EXPECT_EQ(effect.readExtra, (std::vector<std::uint8_t>{1, 2, 3}));
    const std::vector<Op> ops = effect.ops();
    ASSERT_GE(ops.size(), 3u);
    EXPECT_EQ(ops[ops.size() - 3], Op::ReadExtraState);
    EXPECT_EQ(ops[ops.size() - 2], Op::StateLoaded);
    EXPECT_EQ(ops.back(), Op::PrepareReset);
    EXPECT_EQ(effect.last(Op::StateLoaded)->size, 3u);
    EXPECT_EQ(effect.countOf(Op::ParameterChanged), 5);
    EXPECT_TRUE(testsupport::PluginPeer::valuesChanged(effect).load());
}

// A bad header, and a chunk cut anywhere inside its entries: refused before any cell changes,
// so the effect hears of no value, no state is loaded and no reset is flagged.
TEST_F(PluginTest, RejectedStateTouchesNothing) {
    const unsigned char wrongMagic[12] = {'V', 'O', 'K', 'X', 2, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(effect.setState(wrongMagic, 12));
    EXPECT_FALSE(effect.setState(nullptr, 12));
    EXPECT_EQ(effect.callCount(), 0u);
    EXPECT_FALSE(testsupport::PluginPeer::valuesChanged(effect).load());

    for (std::int32_t k = 0; k < 5; ++k) effect.setParameterNormalized(k, 0.0f);
    const std::vector<std::uint8_t> saved = effect.getState();
    for (std::int32_t k = 0; k < 5; ++k) effect.setParameterNormalized(k, 1.0f);
    effect.clearCalls();
    // Every length that ends inside the entries; the extra length is the chunk's last 4 bytes.
    for (std::size_t cut = 0; cut + 4 < saved.size(); ++cut) {
        std::vector<std::uint8_t> bytes(saved.begin(), saved.begin() + cut);
        EXPECT_FALSE(effect.setState(bytes.data(), cut)) << cut;
    }
    EXPECT_EQ(effect.callCount(), 0u);
    for (std::int32_t k = 0; k < 5; ++k) EXPECT_EQ(effect.normalizedValue(k), 1.0f) << k;
    EXPECT_FALSE(testsupport::PluginPeer::valuesChanged(effect).load());
}

TEST_F(PluginTest, ChunkWithoutExtraPartStillReportsLoaded) {
    const unsigned char header[12] = {'V', 'O', 'K', 'T', 2, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(effect.setState(header, 12));
    EXPECT_EQ(effect.ops(), (std::vector<Op>{Op::StateLoaded, Op::PrepareReset}));
    EXPECT_EQ(effect.call(0).size, 0u);
    EXPECT_TRUE(testsupport::PluginPeer::valuesChanged(effect).load());
}

}  // namespace
