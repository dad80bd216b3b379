// The same settings sound bit-identical in either format, and one format's state is the other's:
// random settings and block patterns through the LV2 binary and the VST build compare bit for
// bit; the LV2 state is the VST chunk, byte for byte; a saved state restored into a fresh
// instance brings back every cell and the output; and a state that is not ours, or not whole,
// is refused with its status and changes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "eq/eq_parameters.h"
#include "tests/eq/lv2/pair.h"

namespace {

using lv2test::Bundle;
using lv2test::EqualizerInstance;
using lv2test::InstanceOptions;
using lv2test::Pair;
using lv2test::SavedProperty;

// A plain value anywhere in the parameter's range: the choice's entries, every other value
// drawn on the normalized scale so that the logarithmic frequencies spread evenly.
float randomPlain(const params::ParameterDescriptor& param, std::mt19937& random) {
    if (param.kind == params::ParameterKind::Choice) {
        return static_cast<float>(random() % param.choices.size());
    }
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    return param.toPlain(unit(random));
}

void randomSettings(Pair& pair, std::mt19937& random) {
    for (std::int32_t k = 0; k < 15; ++k) pair.set(k, randomPlain(pair.param(k), random));
}

TEST(Lv2Equivalence, RandomSettingsAndBlockPatternsSoundTheSameInBothFormats) {
    Bundle bundle;
    ASSERT_NE(bundle.descriptor(), nullptr);
    const eqtest::Stereo input = lv2test::testSignal(44100 * 3);
    const std::uint32_t lengths[] = {1, 7, 16, 64, 127, 128, 500, 1024, 4096};
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        Pair pair(bundle, InstanceOptions{seed == 2 ? 48000.0 : 44100.0, true, 4096});
        randomSettings(pair, random);
        pair.switchOn();
        std::size_t at = 0;
        int blocks = 0;
        while (at < input.size()) {
            std::uint32_t n = lengths[random() % (sizeof lengths / sizeof lengths[0])];
            n = static_cast<std::uint32_t>(std::min<std::size_t>(n, input.size() - at));
            // Automation between blocks: a few values move, now and then.
            if (random() % 8 == 0) {
                for (int moves = 1 + static_cast<int>(random() % 3); moves > 0; --moves) {
                    const auto k = static_cast<std::int32_t>(random() % 15);
                    pair.set(k, randomPlain(pair.param(k), random));
                }
            }
            const bool inPlace = random() % 2 == 0;
            ASSERT_TRUE(pair.block(&input.left[at], &input.right[at], n, inPlace))
                << "block " << blocks << " at frame " << at << ", " << n << " frames";
            at += n;
            ++blocks;
        }
        // Every design ran: the last values are the ones playing in both.
        EXPECT_EQ(pair.vstChunk(), pair.lv2.savedChunk());
    }
}

// On the port from its connection on, before any activate() or run(): a host may read it from
// an instance it never runs (Audacity's dialog instance).
TEST(Lv2Equivalence, LatencyPortReportsTheVstInitialDelay) {
    Bundle bundle;
    Pair pair(bundle);
    EXPECT_EQ(pair.lv2.latency, static_cast<float>(pair.vst.e->initialDelay));
    EXPECT_EQ(pair.lv2.latency, 16.0f);
    float other = -1.0f;
    pair.lv2.connect(pair.lv2.latencyPort(), &other);
    EXPECT_EQ(other, 16.0f);
    pair.lv2.connect(pair.lv2.latencyPort(), &pair.lv2.latency);
    pair.switchOn();
    pair.lv2.run(0);
    EXPECT_EQ(pair.lv2.latency, 16.0f);
}

// A host that sets a control and saves before the next run() (mod-host: param_set, then
// preset_save) gets what the ports hold, as the VST build's chunk after the same typed value;
// and after a restore with the ports left as they were, the restored values.
TEST(Lv2State, SavedBeforeTheNextRunHoldsWhatThePortsHold) {
    Bundle bundle;
    Pair pair(bundle);
    pair.switchOn();
    const eqtest::Stereo input = lv2test::testSignal(256);
    ASSERT_TRUE(pair.block(input.left.data(), input.right.data(), 256));
    pair.set(eq::kMidBellGain, 4.5f);
    pair.set(eq::kLowShelfFreq, 0.0f);
    pair.set(eq::kTrim, -7.25f);
    EXPECT_EQ(pair.lv2.savedChunk(), pair.vstChunk());
    ASSERT_TRUE(pair.block(input.left.data(), input.right.data(), 256));
    EXPECT_EQ(pair.lv2.savedChunk(), pair.vstChunk());

    Pair donor(bundle);
    donor.set(eq::kHighBellGain, -3.0f);
    const std::vector<std::uint8_t> chunk = donor.vstChunk();
    ASSERT_EQ(pair.lv2.restoreState({pair.lv2.chunkProperty(chunk)}), LV2_STATE_SUCCESS);
    EXPECT_EQ(pair.lv2.savedChunk(), chunk);
}

TEST(Lv2State, IsTheVstChunkUnderItsOwnKeyAndType) {
    Bundle bundle;
    std::mt19937 random(7);
    Pair pair(bundle);
    // Untouched, and after settings: the chunk is the VST build's, byte for byte.
    std::vector<SavedProperty> saved = pair.lv2.saveState();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].bytes, pair.vstChunk());
    EXPECT_EQ(saved[0].bytes.size(), 192u);
    EXPECT_STREQ(pair.lv2.urids.unmap(saved[0].key), lv2test::kStateKey);
    EXPECT_STREQ(pair.lv2.urids.unmap(saved[0].type), lv2test::kStateType);
    EXPECT_EQ(saved[0].flags, static_cast<std::uint32_t>(LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));
    randomSettings(pair, random);
    pair.switchOn();
    const eqtest::Stereo input = lv2test::testSignal(256);
    ASSERT_TRUE(pair.block(input.left.data(), input.right.data(), 256));
    EXPECT_EQ(pair.lv2.savedChunk(), pair.vstChunk());
}

TEST(Lv2State, RestoredIntoAFreshInstanceBringsBackEveryCellAndTheOutput) {
    Bundle bundle;
    std::mt19937 random(11);
    Pair original(bundle);
    randomSettings(original, random);
    original.switchOn();
    const eqtest::Stereo input = lv2test::testSignal(8192, 5);
    ASSERT_TRUE(original.block(input.left.data(), input.right.data(), 4096));
    const std::vector<SavedProperty> saved = original.lv2.saveState();

    // A fresh instance whose host restores the state before running: its ports hold the
    // defaults and stay there, so the restored cells play. The VST build gets the same bytes as
    // a chunk; the original is switched on again. All three play alike from here.
    Pair fresh(bundle);
    ASSERT_EQ(fresh.lv2.restoreState(saved), LV2_STATE_SUCCESS);
    EXPECT_EQ(fresh.lv2.savedChunk(), saved[0].bytes);
    std::vector<std::uint8_t> chunk = saved[0].bytes;
    ASSERT_EQ(testsupport::dispatch(fresh.vst.e, vst::effSetChunk, 0,
                                    static_cast<vst::VstIntPtr>(chunk.size()), chunk.data()),
              1);
    fresh.switchOn();
    original.lv2.deactivate();
    original.lv2.activate();
    for (std::uint32_t at = 0; at < 8192; at += 512) {
        ASSERT_TRUE(fresh.block(&input.left[at], &input.right[at], 512)) << at;
        original.lv2.block(&input.left[at], &input.right[at], original.lv2.outL.data(),
                           original.lv2.outR.data(), 512);
        ASSERT_TRUE(lv2test::sameBits(original.lv2.outL.data(), fresh.lv2.outL.data(), 512) &&
                    lv2test::sameBits(original.lv2.outR.data(), fresh.lv2.outR.data(), 512))
            << at;
    }
    EXPECT_EQ(fresh.lv2.savedChunk(), saved[0].bytes);

    // Restored while running, the values reach the audio thread at the next block as a reset,
    // as a VST chunk load does.
    Pair running(bundle);
    running.switchOn();
    ASSERT_TRUE(running.block(input.left.data(), input.right.data(), 512));
    ASSERT_EQ(running.lv2.restoreState(saved), LV2_STATE_SUCCESS);
    ASSERT_EQ(testsupport::dispatch(running.vst.e, vst::effSetChunk, 0,
                                    static_cast<vst::VstIntPtr>(chunk.size()), chunk.data()),
              1);
    for (std::uint32_t at = 512; at < 4096; at += 512) {
        ASSERT_TRUE(running.block(&input.left[at], &input.right[at], 512)) << at;
    }
}

TEST(Lv2State, RestoreRefusesWhatIsNotOneWholeChunkAndChangesNothing) {
    Bundle bundle;
    EqualizerInstance donor(bundle.descriptor());
    donor.control[7] = 5.0f;
    donor.control[8] = 2000.0f;
    donor.activate();
    donor.run(16);
    const std::vector<std::uint8_t> chunk = donor.savedChunk();
    ASSERT_EQ(chunk.size(), 192u);

    EqualizerInstance eq(bundle.descriptor());
    auto cut = [&](std::size_t n) {
        return std::vector<std::uint8_t>(chunk.begin(), chunk.begin() + n);
    };
    std::vector<std::uint8_t> trailing = chunk;
    trailing.push_back(0);
    std::vector<std::uint8_t> badMagic = chunk;
    badMagic[1] = 'X';
    std::vector<std::uint8_t> badLength = chunk;
    badLength[12] = 200;  // the first id's length runs far past the chunk
    SavedProperty wrongType = eq.chunkProperty(chunk);
    wrongType.type = eq.urids.map("http://lv2plug.in/ns/ext/atom#Chunk");
    SavedProperty otherKey = eq.chunkProperty(chunk);
    otherKey.key = eq.urids.map("urn:quillmere:orvane:other");
    struct Case {
        const char* what;
        std::vector<SavedProperty> offered;
        LV2_State_Status status;
    };
    const Case cases[] = {
        {"nothing stored", {}, LV2_STATE_ERR_NO_PROPERTY},
        {"another key only", {otherKey}, LV2_STATE_ERR_NO_PROPERTY},
        {"another type", {wrongType}, LV2_STATE_ERR_BAD_TYPE},
        {"a byte trailing", {eq.chunkProperty(trailing)}, LV2_STATE_ERR_UNKNOWN},
        {"the extra length cut off", {eq.chunkProperty(cut(188))}, LV2_STATE_ERR_UNKNOWN},
        {"cut inside the entries", {eq.chunkProperty(cut(100))}, LV2_STATE_ERR_UNKNOWN},
        {"the header only", {eq.chunkProperty(cut(12))}, LV2_STATE_ERR_UNKNOWN},
        {"empty", {eq.chunkProperty({})}, LV2_STATE_ERR_UNKNOWN},
        {"damaged magic", {eq.chunkProperty(badMagic)}, LV2_STATE_ERR_UNKNOWN},
        {"damaged id length", {eq.chunkProperty(badLength)}, LV2_STATE_ERR_UNKNOWN},
    };
    eq.activate();
    eq.run(16);
    const std::vector<std::uint8_t> before = eq.savedChunk();
    for (const Case& c : cases) {
        EXPECT_EQ(eq.restoreState(c.offered), c.status) << c.what;
        EXPECT_EQ(eq.savedChunk(), before) << c.what;
    }
    // Nothing was handed to the audio thread either: no reset, so the output goes on exactly as
    // an instance's that was offered nothing.
    EqualizerInstance reference(bundle.descriptor());
    reference.activate();
    reference.run(16);
    const eqtest::Stereo input = lv2test::testSignal(1024);
    eq.block(input.left.data(), input.right.data(), eq.outL.data(), eq.outR.data(), 1024);
    reference.block(input.left.data(), input.right.data(), reference.outL.data(),
                    reference.outR.data(), 1024);
    EXPECT_TRUE(lv2test::sameBits(eq.outL.data(), reference.outL.data(), 1024));
    EXPECT_EQ(eq.restoreState({eq.chunkProperty(chunk)}), LV2_STATE_SUCCESS);
    EXPECT_EQ(eq.savedChunk(), chunk);
}

}  // namespace
