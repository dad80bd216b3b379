// restore() while run() goes on on another thread, as a live rig recalls a scene (mod-host loads
// a preset from its command thread while its audio thread runs): the equalizer designs the
// restored values on the restoring thread and the next run() plays that design. Through the
// LV2 wrapper in-process with the library's own effect, so that a test can count the resets
// that played a prepared design. The audio thread is watched (its allocations, locks, waits and
// system calls) all the while; under the sanitizer builds the same runs look for races and
// memory errors.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "eq/eq_parameters.h"
#include "eq/orvane.h"
#include "lv2/lv2_callbacks.h"
#include "lv2/lv2_instance.h"
#include "support/allocation_counter.h"
#include "support/realtime_probe.h"
#include "tests/eq/eq_peer.h"
#include "tests/eq/lv2/pair.h"

namespace {

using lv2test::EqualizerInstance;
using testsupport::AllocationCounter;
using Peer = testsupport::EqPeer;
using testsupport::RealtimeProbe;

constexpr LV2_Descriptor kEqualizer =
    lv2::makeDescriptor<&plugin::createEffect>("urn:quillmere:orvane");

constexpr std::uint32_t kBlock = 128;

eq::Orvane& effectOf(EqualizerInstance& fx) {
    return static_cast<eq::Orvane&>(static_cast<lv2::Instance*>(fx.handle)->effect());
}

// The state of an instance set to `gains` (plain dB for the low shelf, the three bells and the
// high shelf), as a host saves it for a preset.
std::vector<std::uint8_t> presetChunk(const std::vector<float>& gains) {
    EqualizerInstance donor(&kEqualizer);
    const eq::ParameterIndex bands[] = {eq::kLowShelfGain, eq::kLowBellGain, eq::kMidBellGain,
                                        eq::kHighBellGain, eq::kHighShelfGain};
    for (std::size_t b = 0; b < gains.size(); ++b) donor.control[bands[b]] = gains[b];
    donor.control[eq::kTrim] = -1.0f - static_cast<float>(gains.size());
    return donor.savedChunk();
}

// What the audio thread played, block by block, and where it stood while each restore ran: the
// reset falls in the first block that began after the restore set its values down, so in one
// of the blocks from the one the audio thread waited before when the restore began to the one
// after its return.
struct Recording {
    eqtest::Stereo input;
    eqtest::Stereo output;
    std::vector<std::uint32_t> firstCandidate, lastCandidate;  // per restore, block indexes
};

// Plays `blocks` blocks through `live` on an audio thread of its own, each block under the
// watches, while this thread restores `presets[k]` once the audio thread has played
// `(k + 1) * period` blocks. The audio thread waits there (spinning, between two watched blocks)
// only until the restore has begun, and then plays on while it runs; before the last block of
// the period it waits for the restore to have returned, so that a block of the period takes it.
Recording playWhileRestoring(EqualizerInstance& live,
                             const std::vector<lv2test::SavedProperty>& presets,
                             std::uint32_t blocks, std::uint32_t period, long& audioCalls) {
    Recording r{lv2test::testSignal(blocks * kBlock, 9), eqtest::Stereo(blocks * kBlock), {}, {}};
    std::atomic<std::uint32_t> started{0};
    std::atomic<std::uint32_t> played{0};
    std::atomic<std::uint32_t> begun{0};
    std::atomic<std::uint32_t> returned{0};
    std::thread audio([&] {
        AllocationCounter counter;
        RealtimeProbe probe;
        long calls = 0;
        for (std::uint32_t b = 0; b < blocks; ++b) {
            const std::uint32_t due = b / period;
            if (b % period == 0 && due >= 1 && due <= presets.size()) {
                while (begun.load() < due) {
                }
            }
            if ((b + 1) % period == 0 && due >= 1 && due <= presets.size()) {
                while (returned.load() < due) {
                }
            }
            std::memcpy(live.inL.data(), &r.input.left[b * kBlock], sizeof(float) * kBlock);
            std::memcpy(live.inR.data(), &r.input.right[b * kBlock], sizeof(float) * kBlock);
            started.store(b + 1);
            counter.startOnThisThread();
            probe.open();
            live.run(kBlock);
            probe.close();
            counter.stop();
            calls += counter.count() + counter.releases() + probe.total();
            std::memcpy(&r.output.left[b * kBlock], live.outL.data(), sizeof(float) * kBlock);
            std::memcpy(&r.output.right[b * kBlock], live.outR.data(), sizeof(float) * kBlock);
            played.store(b + 1);
        }
        audioCalls = calls;
    });
    for (std::size_t k = 0; k < presets.size(); ++k) {
        while (played.load() < (k + 1) * period) std::this_thread::yield();
        // The audio thread waits before this block: the first that may take the reset.
        r.firstCandidate.push_back(started.load());
        begun.store(static_cast<std::uint32_t>(k + 1));
        EXPECT_EQ(live.restoreState({presets[k]}), LV2_STATE_SUCCESS);
        r.lastCandidate.push_back(started.load());
        returned.store(static_cast<std::uint32_t>(k + 1));
    }
    audio.join();
    return r;
}

// True when the blocks from `from` to `to` (excluded) of the recording are those of a twin that
// ran before `from` and had `preset` restored between two runs just there.
bool sameAsRestoredBetweenRuns(const Recording& r, const lv2test::SavedProperty& preset,
                               std::uint32_t from, std::uint32_t to) {
    EqualizerInstance twin(&kEqualizer);
    twin.activate();
    twin.run(kBlock);
    if (twin.restoreState({preset}) != LV2_STATE_SUCCESS) return false;
    for (std::uint32_t b = from; b < to; ++b) {
        std::memcpy(twin.inL.data(), &r.input.left[b * kBlock], sizeof(float) * kBlock);
        std::memcpy(twin.inR.data(), &r.input.right[b * kBlock], sizeof(float) * kBlock);
        twin.run(kBlock);
        if (!lv2test::sameBits(twin.outL.data(), &r.output.left[b * kBlock], kBlock) ||
            !lv2test::sameBits(twin.outR.data(), &r.output.right[b * kBlock], kBlock)) {
            return false;
        }
    }
    return true;
}

// The block that took restore k's reset: the one candidate from which the output is the twin's
// (before it, the output is that of the settings before).
std::uint32_t handOverBlock(const Recording& r, const lv2test::SavedProperty& preset, std::size_t k,
                            std::uint32_t end) {
    for (std::uint32_t c = r.firstCandidate[k]; c <= r.lastCandidate[k] && c < end; ++c) {
        if (sameAsRestoredBetweenRuns(r, preset, c, c + 1)) return c;
    }
    return end;
}

// mod-host's preset_load: a preset restored every "second" (here 64 blocks) while audio runs.
// After each hand-over the output is, bit for bit, that of the same preset restored between
// runs, every restore played the design made on the restoring thread, and the audio thread
// never allocated, locked, waited or entered the kernel.
TEST(Lv2LiveRestore, PresetsRestoredWhileRunningSoundAsRestoredBetweenRuns) {
    EqualizerInstance live(&kEqualizer);
    live.control[eq::kMidBellGain] = 2.0f;
    live.activate();
    std::vector<lv2test::SavedProperty> presets;
    const std::vector<std::vector<float>> gains = {
        {3, -4, 2}, {-2, 5, -5, 1}, {0, 0, 6, -3, -6}, {4}, {-1, 2, -3, 4, -5}};
    for (const std::vector<float>& g : gains) presets.push_back(live.chunkProperty(presetChunk(g)));

    constexpr std::uint32_t kPeriod = 64;
    const std::uint32_t blocks = kPeriod * (static_cast<std::uint32_t>(presets.size()) + 1);
    long audioCalls = -1;
    const Recording r = playWhileRestoring(live, presets, blocks, kPeriod, audioCalls);
    EXPECT_EQ(audioCalls, 0) << "the audio thread allocated, locked, waited or made a system call";

    for (std::size_t k = 0; k < presets.size(); ++k) {
        SCOPED_TRACE(k);
        const std::uint32_t end = k + 1 < presets.size() ? r.firstCandidate[k + 1] : blocks;
        const std::uint32_t at = handOverBlock(r, presets[k], k, end);
        ASSERT_LT(at, end) << "no block took the restore";
        EXPECT_TRUE(sameAsRestoredBetweenRuns(r, presets[k], at, end));
    }
    EXPECT_EQ(Peer::preparedInstalls(effectOf(live)), presets.size());
}

// A hostile host: restores back to back, damaged chunks among them, while run() plays short
// blocks and a control moves now and then (so that some resets find a value moved since the
// load, and design on the audio thread). Nothing may race (ThreadSanitizer), touch memory it
// must not (AddressSanitizer) or come out non-finite. Restored once more between runs, the
// instance then plays as a twin restored between runs with the same ports.
TEST(Lv2LiveRestore, RestoresBackToBackDuringRunsStayWholeAndEndAsRestoredBetweenRuns) {
    EqualizerInstance live(&kEqualizer);
    live.activate();
    std::vector<lv2test::SavedProperty> offered;
    for (int k = 0; k < 12; ++k) {
        std::vector<std::uint8_t> chunk =
            presetChunk({static_cast<float>(k % 5) - 2.0f, static_cast<float>(k % 3)});
        if (k % 4 == 3) chunk.resize(chunk.size() - 5);  // cut off: refused whole
        offered.push_back(live.chunkProperty(chunk));
    }
    std::atomic<bool> restoring{true};
    std::atomic<int> played{0};
    bool finite = true;
    long audioCalls = -1;
    std::thread audio([&] {
        const eqtest::Stereo input = lv2test::testSignal(64 * 40, 4);
        AllocationCounter counter;
        RealtimeProbe probe;
        counter.startOnThisThread();
        probe.open();
        for (int b = 0; restoring.load() || b < 40; ++b, played.store(b)) {
            if (b % 8 == 0) live.control[eq::kMidBellGain] = static_cast<float>(b / 8 % 7) - 3.0f;
            std::memcpy(live.inL.data(), &input.left[(b % 40) * 64], sizeof(float) * 64);
            std::memcpy(live.inR.data(), &input.right[(b % 40) * 64], sizeof(float) * 64);
            live.run(64);
            for (std::uint32_t i = 0; i < 64; ++i) {
                finite = finite && std::isfinite(live.outL[i]) && std::isfinite(live.outR[i]);
            }
        }
        probe.close();
        counter.stop();
        audioCalls = counter.count() + counter.releases() + probe.total();
    });
    for (int round = 0; round < 4; ++round) {
        for (std::size_t k = 0; k < offered.size(); ++k) {
            const LV2_State_Status status = live.restoreState({offered[k]});
            EXPECT_EQ(status, k % 4 == 3 ? LV2_STATE_ERR_UNKNOWN : LV2_STATE_SUCCESS) << k;
            // Now and then the audio thread gets to take one before the next comes.
            if (k % 3 == 0) {
                const int from = played.load();
                while (played.load() < from + 2) std::this_thread::yield();
            }
        }
    }
    restoring = false;
    audio.join();
    EXPECT_TRUE(finite);
    EXPECT_EQ(audioCalls, 0) << "the audio thread allocated, locked, waited or made a system call";
    EXPECT_GT(Peer::preparedInstalls(effectOf(live)), 0u);

    EqualizerInstance twin(&kEqualizer);
    twin.control = live.control;
    twin.activate();
    twin.run(64);
    const lv2test::SavedProperty& final = offered[offered.size() - 2];
    for (EqualizerInstance* fx : {&live, &twin})
        ASSERT_EQ(fx->restoreState({final}), LV2_STATE_SUCCESS);
    const eqtest::Stereo input = lv2test::testSignal(4096, 5);
    for (EqualizerInstance* fx : {&live, &twin}) {
        fx->block(input.left.data(), input.right.data(), fx->outL.data(), fx->outR.data(), 4096);
    }
    EXPECT_TRUE(lv2test::sameBits(live.outL.data(), twin.outL.data(), 4096));
    EXPECT_TRUE(lv2test::sameBits(live.outR.data(), twin.outR.data(), 4096));
}

}  // namespace
