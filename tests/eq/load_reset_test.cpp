// A program or chunk load designs, on the thread that loads, the reset it leaves for the next
// block, and that block installs the design in place of computing it. Nothing may sound
// different for it: over random sequences of loads (from a control thread, or from the audio
// thread between blocks), parameter changes and blocks of any length, the output is bit for bit
// that of a twin whose every reset designs at the block, as all of them did before loads
// prepared any (its hand-over held busy, so that each load falls back on that path). No block
// may allocate, lock, wait or enter the kernel, whichever way its reset goes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "eq/eq_parameters.h"
#include "support/fake_host.h"
#include "support/realtime_watch.h"
#include "tests/eq/eq_peer.h"
#include "tests/eq/plugin_instance.h"

namespace eqtest {
namespace {

using Peer = testsupport::EqPeer;

// One instance as the sequence drives it: through its record (the default edition, as a host
// drives it), or through the base object's verbs (the any-rate edition, switched on at a rate
// of its own).
struct Driven {
    eq::Orvane* fx;
    std::function<void(const std::vector<std::uint8_t>&)> load;
    std::function<void(std::int32_t, float)> set;
    std::function<void(const float*, const float*, float*, float*, std::int32_t)> block;
};

Driven throughRecord(PluginInstance& p) {
    return {p.fx,
            [&p](const std::vector<std::uint8_t>& chunk) {
                ASSERT_EQ(testsupport::dispatch(p.e, vst::effSetChunk, 0,
                                                static_cast<vst::VstIntPtr>(chunk.size()),
                                                const_cast<std::uint8_t*>(chunk.data())),
                          1);
            },
            [&p](std::int32_t k, float v) { p.set(k, v); },
            [&p](const float* inL, const float* inR, float* outL, float* outR, std::int32_t n) {
                p.block(inL, inR, outL, outR, n);
            }};
}

Driven throughVerbs(eq::Orvane& fx) {
    return {&fx,
            [&fx](const std::vector<std::uint8_t>& chunk) {
                ASSERT_TRUE(fx.setState(chunk.data(), chunk.size()));
            },
            [&fx](std::int32_t k, float v) { fx.setParameterNormalized(k, v); },
            [&fx](const float* inL, const float* inR, float* outL, float* outR, std::int32_t n) {
                float* in[2] = {const_cast<float*>(inL), const_cast<float*>(inR)};
                float* out[2] = {outL, outR};
                fx.runBlock(in, out, n);
            }};
}

class LoadResetTest : public ::testing::Test, protected testsupport::RealtimeWatch {
  protected:
    // Random loads, parameter changes and blocks, the same for both; their outputs compared
    // after every block.
    void compare(Driven prepared, Driven designed, unsigned seed) {
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        auto cell = [&] { return static_cast<float>(rng() % 1001) / 1000.0f; };
        // Chunks of random settings, from an instance of their own.
        std::vector<std::vector<std::uint8_t>> chunks;
        {
            PluginInstance donor;
            for (int c = 0; c < 6; ++c) {
                for (std::int32_t k = 0; k < eq::kParameterCount; ++k) donor.set(k, cell());
                chunks.push_back(testsupport::savedChunk(donor.e));
            }
        }
        Peer::holdHandOver(*designed.fx);
        const Stereo input = [] {
            Stereo s(8192);
            std::uint32_t state = 7;
            for (std::size_t n = 0; n < s.size(); ++n) {
                state = state * 1664525u + 1013904223u;
                s.left[n] = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
                s.right[n] = 0.3f * std::sin(0.01f * static_cast<float>(n));
            }
            return s;
        }();
        Stereo outA(4096), outB(4096);

        int loads = 0;
        int loadsRightBeforeABlock = 0;
        bool loadPending = false;
        std::size_t at = 0;
        for (int step = 0; step < 400; ++step) {
            const int what = pick(10);
            if (what < 2) {
                const std::vector<std::uint8_t>& chunk = chunks[static_cast<std::size_t>(pick(6))];
                const bool controlThread = pick(4) != 0;
                for (Driven* d : {&prepared, &designed}) {
                    if (controlThread) {
                        std::thread([&] { d->load(chunk); }).join();
                    } else {
                        d->load(chunk);
                    }
                }
                ++loads;
                loadPending = true;
            } else if (what < 4) {
                const auto k = static_cast<std::int32_t>(pick(eq::kParameterCount));
                const float v = cell();
                prepared.set(k, v);
                designed.set(k, v);
                if (k != eq::kTrim) loadPending = false;  // may or may not move the settings
            } else {
                const auto n = static_cast<std::int32_t>(1 + pick(pick(4) == 0 ? 4096 : 300));
                if (at + static_cast<std::size_t>(n) > input.size()) at = 0;
                if (loadPending) ++loadsRightBeforeABlock;
                loadPending = false;
                expectRealtimeSafe("blocks", [&] {
                    prepared.block(&input.left[at], &input.right[at], outA.left.data(),
                                   outA.right.data(), n);
                    designed.block(&input.left[at], &input.right[at], outB.left.data(),
                                   outB.right.data(), n);
                });
                const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(n);
                ASSERT_EQ(std::memcmp(outA.left.data(), outB.left.data(), bytes), 0) << step;
                ASSERT_EQ(std::memcmp(outA.right.data(), outB.right.data(), bytes), 0) << step;
                at += static_cast<std::size_t>(n);
            }
        }
        // Fast where it could be: every load the next block met unchanged was installed, no
        // load of the twin was.
        EXPECT_GE(Peer::preparedInstalls(*prepared.fx),
                  static_cast<std::uint32_t>(loadsRightBeforeABlock));
        EXPECT_LE(Peer::preparedInstalls(*prepared.fx), static_cast<std::uint32_t>(loads));
        EXPECT_GT(loadsRightBeforeABlock, 10);
        EXPECT_EQ(Peer::preparedInstalls(*designed.fx), 0u);
    }
};

TEST_F(LoadResetTest, RandomSequencesSoundAsWhenEveryResetDesignsAtTheBlock) {
    testsupport::FakeHost host;
    PluginInstance prepared;
    PluginInstance designed;
    compare(throughRecord(prepared), throughRecord(designed), 20240611);
}

// The same at a design rate of the any-rate edition's own, whose tables a load designs with.
TEST_F(LoadResetTest, RandomSequencesAtAnotherDesignRateToo) {
    testsupport::FakeHost host;
    std::unique_ptr<eq::Orvane> twins[2];
    for (std::unique_ptr<eq::Orvane>& fx : twins) {
        fx = std::make_unique<eq::Orvane>(eq::Edition::AnyRate);
        fx->setSampleRate(48000.0);
        fx->setBlockSize(4096);
        fx->switchOn();
        ASSERT_EQ(fx->designRate(), 48000.0);
    }
    compare(throughVerbs(*twins[0]), throughVerbs(*twins[1]), 7);
}

// A load designs at the design rate of its moment. The any-rate edition's switch-on at another
// rate makes that design another one's: the switch-on (and the block after) design anew, while
// at the same rate the switch-on installs what the load made.
TEST_F(LoadResetTest, ADesignMadeBeforeASwitchOnAtAnotherRateIsNotInstalled) {
    for (double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        auto fx = std::make_unique<eq::Orvane>(eq::Edition::AnyRate);
        fx->setSampleRate(44100.0);
        fx->switchOn();
        std::vector<float> left(64, 0.1f), right(64, -0.1f);
        float* io[2] = {left.data(), right.data()};
        fx->runBlock(io, io, 64);
        const std::vector<std::uint8_t> chunk = fx->getState();
        ASSERT_TRUE(fx->setState(chunk.data(), chunk.size()));
        fx->setSampleRate(rate);
        fx->switchOn();
        fx->runBlock(io, io, 64);
        EXPECT_EQ(Peer::preparedInstalls(*fx), rate == 44100.0 ? 1u : 0u);
        EXPECT_EQ(fx->designRate(), rate);
    }
}

}  // namespace
}  // namespace eqtest
