// What the VST wrapper does around the base object's block driver and lifecycle, driven through
// the record as hosts drive it, with a test effect: blocks of no frames, the host's time query
// as the block's transport, outgoing MIDI as the host's event list, switching off, closing, and
// an effect's failure kept from the host.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/float_control.h"
#include "plugin/plugin.h"
#include "support/allocation_counter.h"
#include "support/effect_harness.h"
#include "tests/plugin/plugin_peer.h"
#include "vst/effect_record.h"

namespace {

using testsupport::EffectHarness;
using testsupport::Op;

// Every test gets its own harness, not yet opened, so each body opens it before sending requests.
// The tests then compare two logs: the calls the effect received and the calls the host received.
class RecordTest : public ::testing::Test {
  protected:
    EffectHarness h;
};

// The message queued before the blocks of 0 and -5 frames must still arrive with the first real
// block. Until then the effect is not even prepared and the host is not asked for the time, so the
// 16-frame block does it all: prepare, reset, then process with one event.
TEST_F(RecordTest, EmptyOrNegativeBlocksDoNothingAndKeepQueuedMidi) {
    h.open();
    h.sendMidi(4, 0x90, 60, 100);
    for (vst::VstInt32 frames : {0, -5}) h.run(frames);
    EXPECT_EQ(h.effect->callCount(), 0u);
    EXPECT_EQ(h.host.countOf(vst::audioMasterGetTime), 0);
    h.run(16);
    ASSERT_EQ(h.effect->ops(), (std::vector<Op>{Op::Prepare, Op::Reset, Op::Process}));
    EXPECT_EQ(h.effect->call(2).block.eventCount, 1);
}

struct TransportCase {
    const char* what;
    // When false, the host returns a null pointer to the time query.
    bool answer;
    vst::VstInt32 flags;
    bool playing, recording, cycleActive, tempoValid, ppqValid;
    double tempo, ppq, barStart, cycleStart, cycleEnd;
    std::int32_t numerator, denominator;
};

// A number is taken over only if its own flag is set; otherwise the tempo is 120, the signature
// 4/4 and the positions 0. The flags work separately: with only bars and signature valid, the bar
// start is 16 although the song position is not valid. The playing state needs no validity flag.
TEST_F(RecordTest, TransportComesFromTheTimeQueryWithFallbacks) {
    const vst::VstInt32 all = vst::kVstTransportPlaying | vst::kVstTransportRecording |
                              vst::kVstTransportCycleActive | vst::kVstTempoValid |
                              vst::kVstPpqPosValid | vst::kVstBarsValid | vst::kVstCyclePosValid |
                              vst::kVstTimeSigValid;
    // One block each, in this order on one instance: nothing of one block's answer may remain
    // in the next block's transport.
    const TransportCase cases[] = {
        {"no answer", false, 0, false, false, false, false, false, 120, 0, 0, 0, 0, 4, 4},
        {"everything", true, all, true, true, true, true, true, 93.5, 17.25, 16, 8, 24, 7, 8},
        {"no validity flags", true, vst::kVstTransportPlaying, true, false, false, false, false,
         120, 0, 0, 0, 0, 4, 4},
        {"only tempo", true, vst::kVstTempoValid, false, false, false, true, false, 93.5, 0, 0, 0,
         0, 4, 4},
        {"only bars and signature", true, vst::kVstBarsValid | vst::kVstTimeSigValid, false, false,
         false, false, false, 120, 0, 16, 0, 0, 7, 8},
        {"everything again", true, all, true, true, true, true, true, 93.5, 17.25, 16, 8, 24, 7, 8},
        {"no answer after one", false, 0, false, false, false, false, false, 120, 0, 0, 0, 0, 4, 4},
    };
    h.open();
    // Holds the same numbers for every case, and only the flags change. A value used without its
    // flag therefore shows up, as 93.5 where 120 is expected.
    vst::VstTimeInfo info{};
    info.samplePos = 4410.0;
    info.sampleRate = 44100.0;
    info.tempo = 93.5;
    info.ppqPos = 17.25;
    info.barStartPos = 16.0;
    info.cycleStartPos = 8.0;
    info.cycleEndPos = 24.0;
    info.timeSigNumerator = 7;
    info.timeSigDenominator = 8;
    for (const TransportCase& c : cases) {
        info.flags = c.flags;
        h.host.timeInfo = c.answer ? &info : nullptr;
        // Clears the log so that the query found below belongs to this block and not to an earlier
        // one.
        h.host.clear();
        h.run(32);
        const testsupport::HostCall* query = h.host.last(vst::audioMasterGetTime);
        ASSERT_NE(query, nullptr) << c.what;
        EXPECT_EQ(query->record, h.e);
        EXPECT_EQ(query->index, 0);
        EXPECT_EQ(query->value, 0x3E00);
        EXPECT_EQ(query->ptr, nullptr);
        EXPECT_EQ(query->opt, 0.0f);
        const plugin::AudioBlock& b = h.effect->last(Op::Process)->block;
        EXPECT_EQ(b.hasTransport, c.answer) << c.what;
        EXPECT_EQ(b.playing, c.playing) << c.what;
        EXPECT_EQ(b.recording, c.recording) << c.what;
        EXPECT_EQ(b.cycleActive, c.cycleActive) << c.what;
        EXPECT_EQ(b.tempoValid, c.tempoValid) << c.what;
        EXPECT_EQ(b.ppqValid, c.ppqValid) << c.what;
        EXPECT_EQ(b.tempo, c.tempo) << c.what;
        EXPECT_EQ(b.ppqPosition, c.ppq) << c.what;
        EXPECT_EQ(b.barStartPosition, c.barStart) << c.what;
        EXPECT_EQ(b.cycleStart, c.cycleStart) << c.what;
        EXPECT_EQ(b.cycleEnd, c.cycleEnd) << c.what;
        EXPECT_EQ(b.timeSigNumerator, c.numerator) << c.what;
        EXPECT_EQ(b.timeSigDenominator, c.denominator) << c.what;
        // The sample position has no flag in this table: it is used whenever the host answers at
        // all.
        EXPECT_EQ(b.samplePosition, c.answer ? 4410.0 : 0.0) << c.what;
    }
}

TEST_F(RecordTest, InstanceWithoutHostNeverCallsOne) {
    h.open(false);
    h.effect->declaredProperties().sendsMidi = true;
    // The effect produces a message and is marked as sending, so this block has a reason both to
    // ask for the time and to hand over MIDI. Without a host neither may be attempted.
    h.effect->produce = {{0, {0x90, 60, 1}, 3}};
    h.run(32);
    EXPECT_EQ(h.host.callCount(), 0u);
    EXPECT_FALSE(h.effect->last(Op::Process)->block.hasTransport);
}

TEST_F(RecordTest, OutgoingMidiReachesTheHostAsOneEventList) {
    h.open();
    h.effect->declaredProperties().sendsMidi = true;
    // Each entry gives the frame, the bytes and the size. The frames run backwards, 7 and then 2,
    // to show that the list is not sorted on its way to the host.
    h.effect->produce = {{7, {0x90, 64, 100}, 3}, {2, {0xC3, 5, 0}, 2}};
    h.run(32);
    ASSERT_EQ(h.host.countOf(vst::audioMasterProcessEvents), 1);
    const testsupport::HostCall* call = h.host.last(vst::audioMasterProcessEvents);
    EXPECT_EQ(call->record, h.e);
    EXPECT_EQ(call->index, 0);
    EXPECT_EQ(call->value, 0);
    ASSERT_EQ(call->eventCount, 2);
    const vst::VstMidiEvent& first = call->events[0];
    EXPECT_EQ(first.type, vst::kVstMidiType);
    // A fixed number and not sizeof, so that a change in the structure's layout is caught; hosts
    // rely on that layout.
    EXPECT_EQ(first.byteSize, 32);
    EXPECT_EQ(first.deltaFrames, 7);
    EXPECT_EQ(first.flags, 0);
    EXPECT_EQ(first.noteLength, 0);
    EXPECT_EQ(first.noteOffset, 0);
    EXPECT_EQ(static_cast<unsigned char>(first.midiData[0]), 0x90);
    EXPECT_EQ(first.midiData[1], 64);
    EXPECT_EQ(first.midiData[2], 100);
    EXPECT_EQ(first.midiData[3], 0);
    EXPECT_EQ(first.detune, 0);
    EXPECT_EQ(first.noteOffVelocity, 0);
    EXPECT_EQ(call->events[1].deltaFrames, 2);  // handed over in the order produced
    EXPECT_EQ(static_cast<unsigned char>(call->events[1].midiData[0]), 0xC3);
    // The queue must be empty after the handover, or the next block would send the same messages
    // again.
    EXPECT_EQ(testsupport::PluginPeer::outputEventCount(*h.effect), 0);

    h.effect->declaredProperties().sendsMidi =
        false;  // an effect that does not send keeps its messages to itself
    h.run(32);
    EXPECT_EQ(h.host.countOf(vst::audioMasterProcessEvents), 1);
}

// Fills every slot, one message per frame, to test the limit itself: the last message must be
// handed over too. The block has 1024 frames.
TEST_F(RecordTest, FullOutgoingQueueIsHandedOverWhole) {
    h.open();
    h.effect->declaredProperties().sendsMidi = true;
    for (int i = 0; i < plugin::kMidiQueueCapacity; ++i) {
        h.effect->produce.push_back({i, {0x90, static_cast<std::uint8_t>(i & 0x7F), 1}, 3});
    }
    h.run(1024);
    const testsupport::HostCall* call = h.host.last(vst::audioMasterProcessEvents);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->eventCount, plugin::kMidiQueueCapacity);
    const vst::VstEvents* list = &vst::instanceOf(h.e)->outgoingList.list;
    vst::VstEvent* lastPointer = nullptr;
    // The last entry lies beyond the array length that VstEvents declares, so its address is
    // computed and the pointer copied out as bytes.
    std::memcpy(&lastPointer,
                reinterpret_cast<const unsigned char*>(list) + offsetof(vst::VstEvents, events) +
                    sizeof(vst::VstEvent*) * (plugin::kMidiQueueCapacity - 1),
                sizeof(lastPointer));
    // The list must point into the instance's own message storage, slot for slot, so that no
    // memory has to be found while a block is running.
    EXPECT_EQ(lastPointer,
              reinterpret_cast<vst::VstEvent*>(
                  &vst::instanceOf(h.e)->outgoingMidi[plugin::kMidiQueueCapacity - 1]));
}

// Everything a host does on the audio thread around a block: queue MIDI, set and read values,
// process with transport and outgoing MIDI. None of it may allocate.
TEST_F(RecordTest, BlocksAllocateNothing) {
    h.open();
    vst::VstTimeInfo info{};
    info.flags = vst::kVstTempoValid | vst::kVstTransportPlaying;
    info.tempo = 128.0;
    h.host.timeInfo = &info;
    h.effect->declaredProperties().sendsMidi = true;
    h.effect->produce = {{1, {0x90, 60, 90}, 3}};
    h.dispatch(vst::effMainsChanged, 0, 1);
    // Preparing and other work done only once may allocate, so it has to happen before the
    // counting starts.
    h.run(64);  // first block outside the window: nothing lazy is left

    testsupport::AllocationCounter counter;
    counter.start();
    for (int block = 0; block < 200; ++block) {
        // Frames 0 to 6 here and block lengths of 64 to 66 below vary from block to block, so a
        // path that allocates only when something changes is also reached.
        h.sendMidi(block % 7, 0x90, 60, 100);
        h.sendMidi(3, 0x80, 60, 0);
        h.e->setParameter(h.e, 0, static_cast<float>(block % 10) * 0.1f);
        (void)h.e->getParameter(h.e, 0);
        h.run(64 + block % 3);
    }
    // Counting stops before the checks, because the test framework may allocate on its own.
    counter.stop();
    EXPECT_EQ(counter.count(), 0);
    // The 200 counted blocks and the one before them.
    EXPECT_EQ(h.effect->countOf(Op::Process), 201);
    EXPECT_EQ(h.host.countOf(vst::audioMasterProcessEvents), 201);
}

// Value 0 means off. The effect hears nothing of it and stays prepared, so the settings it was
// prepared with remain in force.
TEST_F(RecordTest, SwitchingOffChangesNothing) {
    h.open();
    h.dispatch(vst::effMainsChanged, 0, 1);
    h.effect->clearCalls();
    EXPECT_EQ(h.dispatch(vst::effMainsChanged, 0, 0), 0);
    EXPECT_EQ(h.effect->callCount(), 0u);
    EXPECT_TRUE(testsupport::PluginPeer::prepared(*h.effect));
}

// The wrapper holds the effect as its base type, so the derived part is cleaned up only if the
// destructor is virtual. The flag is in the harness and outlives the effect.
TEST_F(RecordTest, CloseDestroysTheEffectThroughItsVirtualDestructor) {
    h.open();
    h.close();
    EXPECT_TRUE(h.destroyed);
}

TEST_F(RecordTest, NegativeChunkSizeIsNoChunk) {
    h.open();
    const unsigned char wrongMagic[12] = {'V', 'O', 'K', 'X', 2, 0, 0, 0, 0, 0, 0, 0};
    // A valid address, so nothing but the size stands in the way of reading it. Taken as an
    // unsigned length, -1 would be enormous, so it has to be refused before any byte is looked at.
    EXPECT_EQ(h.dispatch(vst::effSetChunk, 0, -1, const_cast<unsigned char*>(wrongMagic)), 0);
    EXPECT_EQ(h.effect->callCount(), 0u);
    EXPECT_FALSE(testsupport::PluginPeer::valuesChanged(*h.effect).load());
}

// An effect that fails inside any operation must not take the host down with it.
TEST_F(RecordTest, FailuresInsideTheEffectStayInside) {
    const Op failing[] = {Op::Prepare,          Op::Reset,           Op::Process,
                          Op::ParameterChanged, Op::WriteExtraState, Op::ParameterText};
    vst::AEffect* e = h.open();
    for (Op op : failing) {
        h.effect->throwIn = op;
        h.effect->throwing = true;
        // Without this, an effect left prepared by an earlier round would skip the operations that
        // are supposed to fail.
        testsupport::PluginPeer::setPrepared(*h.effect, false);
        const std::uint64_t before = platform::readFloatControl();
        h.dispatch(vst::effMainsChanged, 0, 1);
        h.run(16);
        e->setParameter(e, 0, 0.5f);
        void* data = nullptr;
        h.dispatch(vst::effGetChunk, 0, 0, &data);
        char text[64] = {};
        h.dispatch(vst::effGetParamDisplay, 0, 0, text);
        // Processing may turn on flush-to-zero for the length of a block, and an exception must
        // not leave the host's thread in that mode. Only those bits are compared, since ordinary
        // arithmetic can change other bits of the register.
        EXPECT_EQ(platform::readFloatControl() & platform::flushToZeroBits(),
                  before & platform::flushToZeroBits())
            << op;
    }
    // The same instance must be able to run a block again, without being reopened.
    h.effect->throwing = false;
    h.run(16);
    EXPECT_NE(h.effect->last(Op::Process), nullptr);
}

}  // namespace
