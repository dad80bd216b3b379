// The audio path as a host's audio thread runs it (processReplacing, with the effProcessEvents,
// setParameter and getParameter calls hosts make on that thread) must neither allocate nor take
// a lock, wait, or enter the kernel, in every state the equalizer goes through: steady
// playing, a design running, a cross-fade, the tail, falling asleep, asleep, waking, a reset
// forced onto the audio thread by a chunk load, non-finite input and every block length.
// Allocations are counted by the AllocationCounter (and, in sanitizer builds, by the probe's
// allocator hooks); locks, waits and system calls by the RealtimeProbe.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "eq/eq_parameters.h"
#include "eq/orvane.h"
#include "support/allocation_counter.h"
#include "support/fake_host.h"
#include "support/realtime_probe.h"
#include "support/realtime_watch.h"
#include "tests/eq/eq_peer.h"
#include "tests/eq/plugin_instance.h"

namespace {

using eqtest::PluginInstance;
using eqtest::Stereo;
using testsupport::AllocationCounter;
using Peer = testsupport::EqPeer;
using testsupport::RealtimeCall;
using testsupport::RealtimeProbe;

constexpr std::int32_t kBlock = 256;
constexpr std::int32_t kLongBlock = 4096;

Stereo tone(std::size_t frames, float level = 0.3f) {
    Stereo s(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        s.left[n] = level * std::sin(0.07f * static_cast<float>(n));
        s.right[n] = level * std::cos(0.013f * static_cast<float>(n));
    }
    return s;
}

class RealtimeTest : public ::testing::Test, protected testsupport::RealtimeWatch {
  protected:
    void blocks(const Stereo& in, int count) {
        for (int b = 0; b < count; ++b) {
            p->block(in.left.data(), in.right.data(), out.left.data(), out.right.data(),
                     static_cast<std::int32_t>(in.size()));
        }
    }

    // Steady, automated, designing, fading, the tail, asleep and woken, on `p`.
    void everyBlockState();

    std::unique_ptr<testsupport::FakeHost> host = std::make_unique<testsupport::FakeHost>();
    std::unique_ptr<PluginInstance> p = std::make_unique<PluginInstance>();
    Stereo out{kLongBlock};
};

// The probe itself must see what it claims to watch, or a pass above means nothing.
TEST_F(RealtimeTest, ProbeSeesLocksSleepsAndSystemCalls) {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    probe.open();
    pthread_mutex_lock(&mutex);
    pthread_mutex_unlock(&mutex);
    const timespec pause{0, 1000};
    nanosleep(&pause, nullptr);
    char byte = 0;
    EXPECT_EQ(write(-1, &byte, 1), -1);
    probe.close();
    EXPECT_EQ(probe.count(RealtimeCall::Lock), 1);
    EXPECT_EQ(probe.count(RealtimeCall::Wait), 1);
    EXPECT_EQ(probe.count(RealtimeCall::SystemCall), 1);
    // Outside a window nothing counts.
    write(-1, &byte, 1);
    EXPECT_EQ(probe.count(RealtimeCall::SystemCall), 1);
    if (testsupport::probeCountsHeap()) {
        probe.open();
        int* volatile kept = new int(3);  // volatile: the pair may not be optimised away
        delete kept;
        probe.close();
        EXPECT_EQ(probe.count(RealtimeCall::Heap), 2);
    }
}

// Both editions: the default one, and the any-rate one at a rate of its own, whose tables the
// switch-on built before any block.
TEST_F(RealtimeTest, NoAllocationLockOrSystemCallInAnyBlockState) {
    for (eq::Edition edition : {eq::Edition::Default, eq::Edition::AnyRate}) {
        SCOPED_TRACE(static_cast<int>(edition));
        p.reset();
        p = std::make_unique<PluginInstance>(edition,
                                             edition == eq::Edition::AnyRate ? 96000.0f : 44100.0f);
        everyBlockState();
    }
}

void RealtimeTest::everyBlockState() {
    const Stereo playing = tone(kBlock);
    const Stereo silence(kLongBlock);
    const eq::FilterEngine& engine = Peer::engine(*p->fx);

    expectRealtimeSafe("steady", [&] { blocks(playing, 20); });

    // Automation from the audio thread, as hosts send it between blocks.
    p->set(eq::kMidBellGain, 0.9f);
    expectRealtimeSafe("automation and design start", [&] {
        p->set(eq::kHighBellGain, 0.2f);
        EXPECT_EQ(p->get(eq::kHighBellGain), 0.2f);
        blocks(playing, 1);
    });
    ASSERT_GE(Peer::job(engine).stepIndex, 0);
    expectRealtimeSafe("designing", [&] {
        for (int b = 0; b < 200 && Peer::job(engine).stepIndex >= 0; ++b) blocks(playing, 1);
    });
    ASSERT_GT(Peer::fadeRemaining(engine), 0);
    expectRealtimeSafe("fading", [&] {
        while (Peer::fadeRemaining(engine) > 0) blocks(playing, 1);
    });

    // A change during silence designs and fades while the tail rings out.
    expectRealtimeSafe("silence, tail, falling asleep", [&] {
        for (int b = 0; b < 1000 && !p->fx->isAsleep(); ++b) blocks(silence, 1);
    });
    ASSERT_TRUE(p->fx->isAsleep());
    expectRealtimeSafe("asleep", [&] { blocks(silence, 10); });
    expectRealtimeSafe("woken by a parameter", [&] {
        p->set(eq::kTrim, 0.5f);
        blocks(silence, 1);
    });
    // Still quiet after the trim ramp: asleep again at once, with the new value in its snapshot.
    EXPECT_EQ(Peer::sleepSnapshot(*p->fx, eq::kTrim), 0.5f);
    ASSERT_TRUE(p->fx->isAsleep());
    expectRealtimeSafe("woken by sound", [&] { blocks(playing, 2); });
}

// effSetChunk runs on the control thread and may allocate there, designing the reset it leaves
// for the next block. That block installs the design, or designs anew when a value moved since
// the load; neither may allocate, lock or enter the kernel.
TEST_F(RealtimeTest, ResetOnTheAudioThreadRunsFreeOfAllocationAndLocks) {
    void* data = nullptr;
    const auto size = testsupport::dispatch(p->e, vst::effGetChunk, 0, 0, &data);
    const std::vector<std::uint8_t> saved(static_cast<std::uint8_t*>(data),
                                          static_cast<std::uint8_t*>(data) + size);
    p->set(eq::kLowBellGain, 0.1f);
    const Stereo playing = tone(kBlock);
    blocks(playing, 4);
    auto load = [&] {
        ASSERT_EQ(testsupport::dispatch(p->e, vst::effSetChunk, 0, size,
                                        const_cast<std::uint8_t*>(saved.data())),
                  1);
    };
    load();
    const int resetsBefore = host->countOf(vst::audioMasterAutomate);
    const std::uint32_t installs = Peer::preparedInstalls(*p->fx);
    expectRealtimeSafe("reset prepared by a chunk load", [&] { blocks(playing, 1); });
    // The reset ran (it ends with the parameter report) inside the window, and installed.
    EXPECT_EQ(host->countOf(vst::audioMasterAutomate) - resetsBefore, eq::kParameterCount);
    EXPECT_EQ(Peer::preparedInstalls(*p->fx), installs + 1);
    load();
    p->set(eq::kLowBellGain, 0.3f);
    expectRealtimeSafe("reset designed after a value moved", [&] { blocks(playing, 1); });
    EXPECT_EQ(host->countOf(vst::audioMasterAutomate) - resetsBefore, 2 * eq::kParameterCount);
    EXPECT_EQ(Peer::preparedInstalls(*p->fx), installs + 1);
    // A host that sends audio without switching on: the first block resets and designs.
    PluginInstance neverSwitchedOn(false);
    expectRealtimeSafe("first block without a switch-on", [&] {
        neverSwitchedOn.block(playing.left.data(), playing.right.data(), out.left.data(),
                              out.right.data(), kBlock);
    });
    EXPECT_TRUE(Peer::resetDone(*neverSwitchedOn.fx));
    // A rate set while switched on: the next block prepares for it, and takes nothing new.
    testsupport::dispatch(p->e, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    expectRealtimeSafe("block after a rate change while switched on", [&] { blocks(playing, 1); });
    // The equalizer has no programs: effSetProgram forces nothing, and costs nothing either.
    testsupport::dispatch(p->e, vst::effSetProgram, 0, 0);
    expectRealtimeSafe("block after a program request", [&] { blocks(playing, 1); });
}

// The process's first instance, sent audio without a switch-on: whatever the design shares
// across instances must already stand when the first block designs. (ctest runs each test in a
// process of its own, so nothing before this test built it.)
class FirstInstanceTest : public ::testing::Test, protected testsupport::RealtimeWatch {
  protected:
    std::unique_ptr<testsupport::FakeHost> host = std::make_unique<testsupport::FakeHost>();
};

TEST_F(FirstInstanceTest, FirstBlockOfTheProcessWithoutASwitchOnIsRealtimeSafe) {
    PluginInstance first(false);
    const Stereo playing = tone(kBlock);
    Stereo out(kBlock);
    expectRealtimeSafe("the process's first block, never switched on", [&] {
        first.block(playing.left.data(), playing.right.data(), out.left.data(), out.right.data(),
                    kBlock);
    });
    EXPECT_TRUE(Peer::resetDone(*first.fx));
}

TEST_F(RealtimeTest, MidiNonFiniteInputAndEveryBlockLengthStayRealtimeSafe) {
    vst::VstMidiEvent notes[3] = {};
    vst::VstEvent* pointers[3];
    for (int i = 0; i < 3; ++i) {
        notes[i].type = vst::kVstMidiType;
        notes[i].byteSize = sizeof(vst::VstMidiEvent);
        notes[i].deltaFrames = 40 * i;
        notes[i].midiData[0] = static_cast<char>(0x90);
        notes[i].midiData[1] = 60;
        pointers[i] = reinterpret_cast<vst::VstEvent*>(&notes[i]);
    }
    // The list a host builds: the header and its pointer array, laid out contiguously.
    struct {
        vst::VstEvents list;
        vst::VstEvent* more[1];
    } events{};
    events.list.numEvents = 3;
    std::memcpy(reinterpret_cast<unsigned char*>(&events) + offsetof(vst::VstEvents, events),
                pointers, sizeof pointers);

    Stereo poisoned = tone(kBlock);
    poisoned.left[17] = std::numeric_limits<float>::quiet_NaN();
    poisoned.right[3] = std::numeric_limits<float>::infinity();
    poisoned.right[4] = 1e-42f;  // a denormal
    const Stereo playing = tone(kLongBlock);

    expectRealtimeSafe("MIDI, non-finite input, lengths 1 to 4096", [&] {
        testsupport::dispatch(p->e, vst::effProcessEvents, 0, 0, &events);
        blocks(poisoned, 1);
        for (std::int32_t n : {1, 2, 3, 15, 16, 17, 127, 1000, 4095, kLongBlock}) {
            testsupport::dispatch(p->e, vst::effProcessEvents, 0, 0, &events);
            p->block(playing.left.data(), playing.right.data(), out.left.data(), out.right.data(),
                     n);
            p->blockInPlace(out.left.data(), out.right.data(), n);
        }
    });
    for (std::int32_t i = 0; i < kLongBlock; ++i) {
        ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
    }
}

}  // namespace
