// The one door through which tests look inside the objects that keep their state private: what
// a test must see or set that no host could (the values-changed flag, the audio settings as
// stored, the chunk buffer, the queues; a channel's filter states; the engine's job, slots and
// fade; the effect's sleep and trim). Everything else tests reach as hosts do. Each group
// below is named after the class that names Peer its friend.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "design/design_job.h"
#include "eq/filter_engine.h"
#include "eq/orvane.h"
#include "filter/coefficient_set.h"
#include "filter/filter_runtime.h"
#include "plugin/plugin.h"

namespace testsupport {

struct Peer {
    // ---- plugin::Plugin ----
    static std::atomic<bool>& valuesChanged(plugin::Plugin& p) { return p.valuesChanged; }
    static bool prepared(const plugin::Plugin& p) { return p.audio.prepared; }
    static void setPrepared(plugin::Plugin& p, bool prepared) { p.audio.prepared = prepared; }
    static bool resetDone(const plugin::Plugin& p) { return p.resetDone; }
    static void setCurrentProgram(plugin::Plugin& p, std::int32_t index) {
        p.currentProgram = index;
    }
    static const std::vector<std::uint8_t>& chunkBuffer(const plugin::Plugin& p) {
        return p.chunkBuffer;
    }
    static std::atomic<float>* valueCell(const plugin::Plugin& p, std::int32_t index) {
        return p.valueCells[static_cast<std::size_t>(index)];
    }
    static std::int32_t outputEventCount(const plugin::Plugin& p) { return p.outputEventCount; }

    // ---- filter::ChannelFilter: its states, as the run kernels advance them ----
    static filter::ChannelState& state(filter::ChannelFilter& c) { return c.state; }
    static const filter::ChannelState& state(const filter::ChannelFilter& c) { return c.state; }

    // ---- eq::FilterEngine ----
    using Slots = filter::CoefficientSet[2];
    static design::DesignJob& job(eq::FilterEngine& e) { return e.job; }
    static const design::DesignJob& job(const eq::FilterEngine& e) { return e.job; }
    static Slots& slots(eq::FilterEngine& e) { return e.slots; }
    static const Slots& slots(const eq::FilterEngine& e) { return e.slots; }
    static filter::ChannelFilter& left(eq::FilterEngine& e) { return e.left; }
    static const filter::ChannelFilter& left(const eq::FilterEngine& e) { return e.left; }
    static filter::ChannelFilter& right(eq::FilterEngine& e) { return e.right; }
    static const filter::ChannelFilter& right(const eq::FilterEngine& e) { return e.right; }
    static std::int32_t& activeSlot(eq::FilterEngine& e) { return e.activeSlot; }
    static std::int32_t activeSlot(const eq::FilterEngine& e) { return e.activeSlot; }
    static std::int32_t& fadeRemaining(eq::FilterEngine& e) { return e.fadeRemaining; }
    static std::int32_t fadeRemaining(const eq::FilterEngine& e) { return e.fadeRemaining; }
    static std::int32_t& stepCountdown(eq::FilterEngine& e) { return e.stepCountdown; }
    static std::int32_t stepCountdown(const eq::FilterEngine& e) { return e.stepCountdown; }
    // Installs the job's result into `slot`, as a finished design does.
    static void install(eq::FilterEngine& e, std::int32_t slot) { e.install(slot); }

    // ---- eq::Orvane ----
    static eq::FilterEngine& engine(eq::Orvane& fx) { return *fx.engine; }
    static const eq::FilterEngine& engine(const eq::Orvane& fx) { return *fx.engine; }
    // Resets that played the engine a load had designed, in place of designing it.
    static std::uint32_t preparedInstalls(const eq::Orvane& fx) { return fx.preparedInstalls; }
    // Holds the hand-over of prepared resets as a load that never ends would: every later load
    // finds it busy, and every reset designs on its own thread, as before loads prepared any.
    static void holdHandOver(eq::Orvane& fx) { fx.preparedReset.claim(); }
    static float trimGain(const eq::Orvane& fx) { return fx.trimGain; }
    static std::int32_t silentFrames(const eq::Orvane& fx) { return fx.silentFrames; }
    static std::int64_t skippedFrames(const eq::Orvane& fx) { return fx.skippedFrames; }
    static float sleepSnapshot(const eq::Orvane& fx, std::int32_t index) {
        return fx.sleepSnapshot[index];
    }
};

}  // namespace testsupport
