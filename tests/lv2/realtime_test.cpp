// run() of the LV2 binary, as a host's audio thread calls it (with connect_port, which hosts may
// call there too), neither allocates nor takes a lock, waits or enters the kernel, in every state
// the equalizer goes through: the first block after the switch-on, controls moving, a design
// and a cross-fade, falling asleep and waking, the block after a restore, non-finite input,
// run(0), every block length, the bypass and its fades, and the first blocks of hosts that
// connect a port late or never activate. The probes watch the dlopened binary itself:
// the test executable exports their replacements of the C library's functions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "support/allocation_counter.h"
#include "support/realtime_probe.h"
#include "support/realtime_watch.h"
#include "tests/lv2/lv2_host.h"

namespace {

using lv2test::Bundle;
using lv2test::Lv2Instance;
using testsupport::AllocationCounter;
using testsupport::RealtimeProbe;

class Lv2RealtimeTest : public ::testing::Test, protected testsupport::RealtimeWatch {
  protected:
    void play(Lv2Instance& eq, const lv2test::Stereo& in, int blocks, std::uint32_t n = 256) {
        for (int b = 0; b < blocks; ++b) {
            std::memcpy(eq.inL.data(), in.left.data(), sizeof(float) * n);
            std::memcpy(eq.inR.data(), in.right.data(), sizeof(float) * n);
            eq.run(n);
        }
    }

    Bundle bundle;
};

// The counter must see the binary's own allocations, or a pass below means nothing.
TEST_F(Lv2RealtimeTest, CounterSeesTheBinarysAllocations) {
    ASSERT_NE(bundle.descriptor(), nullptr);
    // The ports are read from the Turtle first: only the instance's making is counted.
    const lv2test::Ports ports = lv2test::bundlePorts(bundle.descriptor()->URI);
    counter.start();
    auto eq = std::make_unique<Lv2Instance>(bundle.descriptor(), lv2test::InstanceOptions{}, ports);
    counter.stop();
    ASSERT_NE(eq->handle, nullptr);
    // The host's own buffers are a few; the plug-in's registry, cells and instance are many.
    EXPECT_GT(counter.count(), 20);
}

TEST_F(Lv2RealtimeTest, RunAllocatesNothingAndNeverLocksOrEntersTheKernel) {
    const lv2test::Stereo playing = lv2test::chordUnderNoise(4096);
    const lv2test::Stereo silence(4096);
    // The default edition, and the any-rate one at a rate of its own, whose tables activate()
    // built before any block.
    Lv2Instance anyRate(bundle.entry(1), lv2test::InstanceOptions{96000.0, true, 4096});
    // Both editions have the same ports.
    const std::size_t trim = anyRate.parameterNamed("trim");
    const std::size_t lowShelfGain = anyRate.parameterNamed("low_shelf_gain");
    const std::size_t midGain = anyRate.parameterNamed("mid_gain");
    const std::size_t midFreq = anyRate.parameterNamed("mid_freq");
    const std::size_t highGain = anyRate.parameterNamed("high_gain");
    anyRate.control[midGain] = 4.0f;
    anyRate.activate();
    expectRealtimeSafe("any rate: first block, steady, a design and its fade", [&] {
        play(anyRate, playing, 11);
        anyRate.control[midFreq] = 2500.0f;
        play(anyRate, playing, 60);
    });
    Lv2Instance eq(bundle.descriptor());
    eq.control[midGain] = 4.0f;
    eq.activate();
    expectRealtimeSafe("first block after the switch-on", [&] { play(eq, playing, 1); });
    expectRealtimeSafe("steady", [&] { play(eq, playing, 10); });
    expectRealtimeSafe("controls moving, design and fade", [&] {
        eq.control[midFreq] = 2500.0f;
        eq.control[trim] = -3.0f;
        play(eq, playing, 60);
        eq.control[midFreq] = 300.0f;
        play(eq, playing, 60);
    });
    expectRealtimeSafe("silence, tail, asleep", [&] { play(eq, silence, 300, 4096); });
    expectRealtimeSafe("woken by a control", [&] {
        eq.control[highGain] = -2.0f;
        play(eq, silence, 2);
        play(eq, playing, 2);
    });

    Lv2Instance donor(bundle.descriptor());
    donor.control[lowShelfGain] = -4.0f;
    donor.activate();
    donor.run(1);
    const std::vector<std::uint8_t> chunk = donor.savedChunk();
    ASSERT_EQ(eq.restoreState({eq.chunkProperty(chunk)}), LV2_STATE_SUCCESS);
    expectRealtimeSafe("first block after a restore", [&] { play(eq, playing, 1); });

    lv2test::Stereo poisoned = playing;
    poisoned.left[17] = std::numeric_limits<float>::quiet_NaN();
    poisoned.right[3] = std::numeric_limits<float>::infinity();
    expectRealtimeSafe("non-finite input, run(0), lengths 1 to 8192, ports reconnected", [&] {
        play(eq, poisoned, 1);
        eq.run(0);
        for (std::uint32_t n : {1u, 2u, 15u, 16u, 17u, 127u, 1000u, 4095u, 8192u}) {
            eq.run(n);
            eq.connectAudio(eq.inL.data(), eq.inR.data(), eq.inL.data(), eq.inR.data());
            eq.run(n);
            eq.connectOwn();
        }
    });
    eq.deactivate();
    eq.activate();
    expectRealtimeSafe("switched on again", [&] { play(eq, playing, 2); });
    expectRealtimeSafe("bypass fading out and in, toggled every block, in pieces", [&] {
        eq.enable = 0.0f;
        play(eq, playing, 4);
        eq.enable = 1.0f;
        play(eq, playing, 4);
        for (int b = 0; b < 20; ++b) {
            eq.enable = b % 2 == 0 ? 0.0f : 1.0f;
            play(eq, playing, 1, 3000);
        }
    });

    // Hosts that give the switch-on nothing to go by: a port connected only after activate(),
    // and no activate() at all. Their first block designs in full, but still allocates nothing.
    Lv2Instance late(bundle.descriptor());
    late.connect(late.portOf(midGain), nullptr);
    late.activate();
    late.control[midGain] = -4.0f;
    late.connect(late.portOf(midGain), &late.control[midGain]);
    expectRealtimeSafe("first block after a port connected late", [&] { play(late, playing, 1); });
    Lv2Instance never(bundle.descriptor());
    expectRealtimeSafe("first block without activate", [&] { play(never, playing, 1); });
}

}  // namespace
