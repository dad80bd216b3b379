// The base object's lifecycle and parameter registry, driven through the AEffect record.
#include "plugin/plugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "platform/float_control.h"
#include "support/effect_harness.h"
#include "tests/plugin/plugin_peer.h"
#include "vst/effect_record.h"

namespace {

using testsupport::EffectHarness;
using testsupport::Op;
using testsupport::RecordingEffect;

class PluginTest : public ::testing::Test {
  protected:
    EffectHarness h;
};

TEST_F(PluginTest, SwitchingOnTwicePreparesOnceAndResetsTwice) {
    h.open();
    h.dispatch(vst::effMainsChanged, 0, 1);
    h.dispatch(vst::effMainsChanged, 0, 1);
    EXPECT_EQ(h.effect->ops(), (std::vector<Op>{Op::Prepare, Op::Reset, Op::Reset}));
    EXPECT_EQ(h.effect->call(0).index, 128);
    EXPECT_EQ(h.effect->call(0).sampleRate, 44100.0);
}

TEST_F(PluginTest, NewSettingsArePreparedBeforeTheNextReset) {
    h.open();
    h.dispatch(vst::effMainsChanged, 0, 1);
    h.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    h.dispatch(vst::effSetBlockSize, 0, 256);
    h.dispatch(vst::effMainsChanged, 0, 1);
    ASSERT_EQ(h.effect->ops(), (std::vector<Op>{Op::Prepare, Op::Reset, Op::Prepare, Op::Reset}));
    EXPECT_EQ(h.effect->call(2).index, 256);
    EXPECT_EQ(h.effect->call(2).sampleRate, 48000.0);
}

TEST_F(PluginTest, SwitchingOffChangesNothing) {
    h.open();
    h.dispatch(vst::effMainsChanged, 0, 1);
    h.effect->clearCalls();
    EXPECT_EQ(h.dispatch(vst::effMainsChanged, 0, 0), 0);
    EXPECT_EQ(h.effect->callCount(), 0u);
    EXPECT_TRUE(testsupport::PluginPeer::prepared(*h.effect));
}

TEST_F(PluginTest, MidiSentBeforeSwitchOnNeverReachesProcess) {
    h.open();
    h.sendMidi(0, 0x90, 60, 100);
    h.dispatch(vst::effMainsChanged, 0, 1);
    h.run(32);
    const testsupport::EffectCall* process = h.effect->last(Op::Process);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(process->block.eventCount, 0);
}

TEST_F(PluginTest, CloseDestroysTheEffectThroughItsVirtualDestructor) {
    h.open();
    h.close();
    EXPECT_TRUE(h.destroyed);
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

struct WriteCase {
    std::int32_t index;
    float value;
    bool applied;
    float stored;
    float reported;
};

// Host writes through setParameter: clamped, stored, reported as the plain value of what was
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
    vst::AEffect* e = h.open();
    for (const WriteCase& c : cases) {
        h.effect->clearCalls();
        const float before = e->getParameter(e, c.index);
        e->setParameter(e, c.index, c.value);
        if (c.applied) {
            EXPECT_EQ(e->getParameter(e, c.index), c.stored) << c.index << " " << c.value;
            ASSERT_EQ(h.effect->ops(), (std::vector<Op>{Op::ParameterChanged}));
            EXPECT_EQ(h.effect->call(0).index, c.index);
            EXPECT_EQ(h.effect->call(0).value, c.reported) << c.index << " " << c.value;
        } else {
            EXPECT_EQ(e->getParameter(e, c.index), before) << c.index;
            EXPECT_EQ(h.effect->callCount(), 0u) << c.index << " " << c.value;
        }
    }
    EXPECT_EQ(e->getParameter(e, -1), 0.0f);
    EXPECT_EQ(e->getParameter(e, 5), 0.0f);
    EXPECT_FALSE(testsupport::PluginPeer::valuesChanged(*h.effect)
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
    h.effect->addProgram({"Flat", {-6.0f, 10.0f, 0.0f, 1.0f, 0.25f}});
    h.effect->addProgram({"Short", {-18.0f}});  // fewer values than parameters
    vst::AEffect* e = h.open();
    h.run(16);
    h.effect->clearCalls();

    h.dispatch(vst::effSetProgram, 0, 0);
    EXPECT_EQ(h.dispatch(vst::effGetProgram), 0);
    const float expected[] = {0.75f, 1.0f, 0.0f, 1.0f, 0.25f};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(e->getParameter(e, i), expected[i]) << i;
    ASSERT_EQ(h.effect->countOf(Op::ParameterChanged), 5);
    EXPECT_EQ(h.effect->call(1).value, 10.0f);  // reported as plain values, in index order

    h.dispatch(vst::effSetProgram, 0, 1);
    EXPECT_EQ(h.dispatch(vst::effGetProgram), 1);
    EXPECT_EQ(e->getParameter(e, 0), 0.25f);
    EXPECT_EQ(e->getParameter(e, 1), 1.0f);  // kept

    h.effect->clearCalls();
    h.run(16);
    h.run(16);
    EXPECT_EQ(h.effect->ops(), (std::vector<Op>{Op::Reset, Op::Process, Op::Process}));
    EXPECT_TRUE(h.effect->call(0).valuesChangedSet == false);  // consumed before reset runs
}

TEST_F(PluginTest, InvalidProgramChangesNothing) {
    h.effect->addProgram({"Only", {0.0f}});
    vst::AEffect* e = h.open();
    const float before = e->getParameter(e, 0);
    for (vst::VstIntPtr index : {vst::VstIntPtr{-1}, vst::VstIntPtr{1}, vst::VstIntPtr{100}}) {
        h.dispatch(vst::effSetProgram, 0, index);
        EXPECT_EQ(h.dispatch(vst::effGetProgram), 0);
    }
    EXPECT_EQ(e->getParameter(e, 0), before);
    EXPECT_FALSE(testsupport::PluginPeer::valuesChanged(*h.effect).load());
    EXPECT_EQ(h.effect->callCount(), 0u);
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
    h.effect->addProgram({"P", {-6.0f}});
    h.effect->addProgram({"Q", {-12.0f}});
    vst::AEffect* e = h.open();
    h.run(16);
    void* data = nullptr;
    const vst::VstIntPtr size = h.dispatch(vst::effGetChunk, 0, 0, &data);
    const std::vector<std::uint8_t> chunk(static_cast<std::uint8_t*>(data),
                                          static_cast<std::uint8_t*>(data) + size);
    const std::uint64_t controlMode = platform::readFloatControl();
    for (bool program : {true, false}) {
        h.effect->clearCalls();
        std::thread([&] {
            if (program) {
                h.dispatch(vst::effSetProgram, 0, 0);
            } else {
                h.dispatch(vst::effSetChunk, 0, size, const_cast<std::uint8_t*>(chunk.data()));
            }
        }).join();
        const testsupport::EffectCall* prepared = h.effect->last(Op::PrepareReset);
        ASSERT_NE(prepared, nullptr) << program;
        EXPECT_EQ(h.effect->countOf(Op::PrepareReset), 1);
        EXPECT_FALSE(prepared->valuesChangedSet);
        EXPECT_EQ(prepared->floatControl & platform::flushToZeroBits(),
                  platform::flushToZeroBits());
        EXPECT_TRUE(testsupport::PluginPeer::valuesChanged(*h.effect).load());
        h.run(16);
        EXPECT_EQ(h.effect->ops().back(), Op::Process);
        EXPECT_EQ(h.effect->countOf(Op::Reset), 1);
    }
    EXPECT_EQ(platform::readFloatControl(), controlMode);

    // Inside a block, as process() would answer a MIDI program change.
    h.effect->clearCalls();
    h.effect->programInProcess = 1;
    h.run(16);
    h.effect->programInProcess = -1;
    EXPECT_EQ(e->getParameter(e, 0), 0.5f);
    EXPECT_EQ(h.effect->countOf(Op::PrepareReset), 0);
    EXPECT_TRUE(testsupport::PluginPeer::valuesChanged(*h.effect).load());
    h.effect->clearCalls();
    h.run(16);
    EXPECT_EQ(h.effect->ops(), (std::vector<Op>{Op::Reset, Op::Process}));

    h.effect->throwIn = Op::PrepareReset;
    h.effect->throwing = true;
    EXPECT_EQ(h.dispatch(vst::effSetChunk, 0, size, const_cast<std::uint8_t*>(chunk.data())), 1);
    h.effect->throwing = false;
    EXPECT_EQ(platform::readFloatControl(), controlMode);
    h.effect->clearCalls();
    h.run(16);
    EXPECT_EQ(h.effect->ops(), (std::vector<Op>{Op::Reset, Op::Process}));
}

// What a wrapper runs before it hands the effect values of its own: the reset a load left, and
// nothing else (no first reset, which the first block makes with the values as it finds them).
TEST_F(PluginTest, PendingLoadIsTakenBeforeTheBlockOnlyAfterTheFirstReset) {
    h.effect->addProgram({"P", {-6.0f}});
    h.open();
    h.effect->setProgram(0);
    h.effect->takePendingLoad();
    EXPECT_EQ(h.effect->countOf(Op::Reset), 0);
    h.run(16);
    h.effect->takePendingLoad();
    h.effect->setProgram(0);
    h.effect->clearCalls();
    h.effect->takePendingLoad();
    ASSERT_EQ(h.effect->ops(), (std::vector<Op>{Op::Reset}));
    EXPECT_EQ(h.effect->call(0).floatControl & platform::flushToZeroBits(),
              platform::flushToZeroBits());
    EXPECT_FALSE(testsupport::PluginPeer::valuesChanged(*h.effect).load());
    h.run(16);
    EXPECT_EQ(h.effect->ops(), (std::vector<Op>{Op::Reset, Op::Process}));
}

TEST_F(PluginTest, ProgramWhileSwitchedOffResetsAtSwitchOnAndAgainAtTheBlock) {
    h.effect->addProgram({"One", {-3.0f}});
    h.open();
    h.dispatch(vst::effSetProgram, 0, 0);
    h.dispatch(vst::effMainsChanged, 0, 1);
    h.run(16);
    EXPECT_EQ(h.effect->countOf(Op::Reset), 2);
}

TEST_F(PluginTest, StateCarriesTheEffectsExtraBytesAndFlagsAReset) {
    h.effect->extraState = {1, 2, 3};
    vst::AEffect* e = h.open();
    e->setParameter(e, 0, 0.25f);
    e->setParameter(e, 1, 0.7f);
    void* data = nullptr;
    const vst::VstIntPtr size = h.dispatch(vst::effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 0);
    ASSERT_EQ(data, testsupport::PluginPeer::chunkBuffer(*h.effect).data());
    EXPECT_EQ(h.effect->countOf(Op::WriteExtraState), 1);
    const std::vector<std::uint8_t> saved(static_cast<std::uint8_t*>(data),
                                          static_cast<std::uint8_t*>(data) + size);
    EXPECT_EQ(std::vector<std::uint8_t>(saved.end() - 7, saved.end()),
              (std::vector<std::uint8_t>{3, 0, 0, 0, 1, 2, 3}));

    e->setParameter(e, 0, 0.9f);
    e->setParameter(e, 1, 0.1f);
    h.effect->clearCalls();
    EXPECT_EQ(h.dispatch(vst::effSetChunk, 0, static_cast<vst::VstIntPtr>(saved.size()),
                         const_cast<std::uint8_t*>(saved.data())),
              1);
    EXPECT_EQ(e->getParameter(e, 0), 0.25f);
    EXPECT_EQ(e->getParameter(e, 1), 0.7f);
    EXPECT_EQ(h.effect->readExtra, (std::vector<std::uint8_t>{1, 2, 3}));
    const std::vector<Op> ops = h.effect->ops();
    ASSERT_GE(ops.size(), 3u);
    EXPECT_EQ(ops[ops.size() - 3], Op::ReadExtraState);
    EXPECT_EQ(ops[ops.size() - 2], Op::StateLoaded);
    EXPECT_EQ(ops.back(), Op::PrepareReset);
    EXPECT_EQ(h.effect->last(Op::StateLoaded)->size, 3u);
    EXPECT_EQ(h.effect->countOf(Op::ParameterChanged), 5);
    EXPECT_TRUE(testsupport::PluginPeer::valuesChanged(*h.effect).load());
}

// A bad header, and a chunk cut anywhere inside its entries: refused before any cell changes,
// so the effect hears of no value, no state is loaded and no reset is flagged.
TEST_F(PluginTest, RejectedStateTouchesNothing) {
    vst::AEffect* e = h.open();
    const unsigned char wrongMagic[12] = {'V', 'O', 'K', 'X', 2, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(h.dispatch(vst::effSetChunk, 0, 12, const_cast<unsigned char*>(wrongMagic)), 0);
    EXPECT_EQ(h.dispatch(vst::effSetChunk, 0, 12, nullptr), 0);
    EXPECT_EQ(h.dispatch(vst::effSetChunk, 0, -1, const_cast<unsigned char*>(wrongMagic)), 0);
    EXPECT_EQ(h.effect->callCount(), 0u);
    EXPECT_FALSE(testsupport::PluginPeer::valuesChanged(*h.effect).load());

    for (std::int32_t k = 0; k < 5; ++k) e->setParameter(e, k, 0.0f);
    void* data = nullptr;
    const vst::VstIntPtr size = h.dispatch(vst::effGetChunk, 0, 0, &data);
    const std::vector<std::uint8_t> saved(static_cast<std::uint8_t*>(data),
                                          static_cast<std::uint8_t*>(data) + size);
    for (std::int32_t k = 0; k < 5; ++k) e->setParameter(e, k, 1.0f);
    h.effect->clearCalls();
    // Every length that ends inside the entries; the extra length is the chunk's last 4 bytes.
    for (std::size_t cut = 0; cut + 4 < saved.size(); ++cut) {
        std::vector<std::uint8_t> bytes(saved.begin(), saved.begin() + cut);
        EXPECT_EQ(h.dispatch(vst::effSetChunk, 0, static_cast<vst::VstIntPtr>(cut), bytes.data()),
                  0)
            << cut;
    }
    EXPECT_EQ(h.effect->callCount(), 0u);
    for (std::int32_t k = 0; k < 5; ++k) EXPECT_EQ(e->getParameter(e, k), 1.0f) << k;
    EXPECT_FALSE(testsupport::PluginPeer::valuesChanged(*h.effect).load());
}

TEST_F(PluginTest, ChunkWithoutExtraPartStillReportsLoaded) {
    h.open();
    const unsigned char header[12] = {'V', 'O', 'K', 'T', 2, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(h.dispatch(vst::effSetChunk, 0, 12, const_cast<unsigned char*>(header)), 1);
    EXPECT_EQ(h.effect->ops(), (std::vector<Op>{Op::StateLoaded, Op::PrepareReset}));
    EXPECT_EQ(h.effect->call(0).size, 0u);
    EXPECT_TRUE(testsupport::PluginPeer::valuesChanged(*h.effect).load());
}

// An effect that fails inside any operation must not take the host down with it.
TEST_F(PluginTest, FailuresInsideTheEffectStayInside) {
    const Op failing[] = {Op::Prepare,          Op::Reset,           Op::Process,
                          Op::ParameterChanged, Op::WriteExtraState, Op::ParameterText};
    vst::AEffect* e = h.open();
    for (Op op : failing) {
        h.effect->throwIn = op;
        h.effect->throwing = true;
        testsupport::PluginPeer::setPrepared(*h.effect, false);
        const std::uint64_t before = platform::readFloatControl();
        h.dispatch(vst::effMainsChanged, 0, 1);
        h.run(16);
        e->setParameter(e, 0, 0.5f);
        void* data = nullptr;
        h.dispatch(vst::effGetChunk, 0, 0, &data);
        char text[64] = {};
        h.dispatch(vst::effGetParamDisplay, 0, 0, text);
        EXPECT_EQ(platform::readFloatControl() & platform::flushToZeroBits(),
                  before & platform::flushToZeroBits())
            << op;
    }
    h.effect->throwing = false;
    h.run(16);
    EXPECT_NE(h.effect->last(Op::Process), nullptr);
}

}  // namespace
