// The equalizer effect: registers its fifteen parameters, gives the low-shelf frequency its
// text, and processes audio: input trim with a short ramp, the filter engine with its paced
// designs and cross-fades, a cheap tail once only the slowest filter modes still ring, and
// sleep through long silence. After every reset it reports all parameter values to the host.
// It shows the response of the coefficient set it plays (the input trim, a level, is no part of
// it): published by the audio thread whenever another set starts playing alone, read by any
// thread without a lock.
//
// [control thread] construction, prepare/reset when the host switches on.
// [audio thread] process, and prepare/reset when the block driver runs them before a block.
// [loading thread] prepareReset, after a program or chunk load, concurrently with blocks.
// Two filter engines are fixed-size members (tens of kilobytes each): one plays, and a load
// designs its reset into the other, which that reset then plays instead of designing it on the
// audio thread; otherwise reset rebuilds the playing engine in place. Nothing on the audio path
// allocates, locks or calls the system.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

#include "design/band_settings.h"
#include "design/design_rate.h"
#include "eq/eq_parameters.h"
#include "eq/filter_engine.h"
#include "filter/coefficient_set.h"
#include "filter/fixed_sections.h"
#include "filter/published_set.h"
#include "plugin/hand_over.h"
#include "plugin/plugin.h"
#include "plugin/response_view.h"

namespace testsupport {
struct EqPeer;
}  // namespace testsupport

namespace eq {

// What the effect counts in frames, for the rate its filters are designed for, so that times
// stay times at every rate: 44100 Hz gives the default edition's counts.
struct FrameTimes {
    // One second of zeros: silence long enough to stop filtering in full.
    std::int32_t silenceFrames = 0;
    // A second of silent input, then the latency: by then the last sound has left the delay
    // line, and the effect may sleep.
    std::int32_t sleepThresholdFrames = 0;
    // The input trim's largest step per frame: about 11 ms from full gain to none.
    float trimStepPerFrame = 0.0f;
    // A switch between the effect and its bypass: as long as the gentlest of the engine's own
    // cross-fades, about 10 ms.
    std::int32_t bypassFadeFrames = 0;
};
// The counts at `designRate`, a rate the design supports (design/design_rate.h).
FrameTimes frameTimesAt(double designRate);

// The rate an edition designs for when the host announces `hostRate` (as it came: perhaps not a
// number, or none the design supports): 44100 Hz for the default edition; for the any-rate
// edition the host's rate from 32 to 192 kHz, the nearer end beyond, and 44100 Hz for what is
// not a positive number (design::designRateFor).
double designRateFor(Edition edition, double hostRate);

class Orvane : public plugin::Plugin, public plugin::ResponseView {
  public:
    explicit Orvane(Edition edition = Edition::Default);
    const plugin::ResponseView* responseView() const override { return this; }
    // The playing set's response, from filter/coefficient_response.
    std::uint32_t responseVersion() const override { return playing.version(); }
    std::uint32_t readResponse(const double* frequenciesHz, std::int32_t count, double sampleRate,
                               double* gainsDb, double* phasesDeg) const override;

    design::BandSettings gatherBandSettings() const { return eq::gatherBandSettings(*this); }
    // Silence for a second, no design or fade running and the fast filter states died away.
    bool isQuiescent() const;
    // Silent blocks are answered with zeros alone, until the input or a value moves.
    bool isAsleep() const { return asleep; }
    // The rate the filters are designed for, and the frame counts that follow from it.
    double designRate() const { return rate; }
    const FrameTimes& frameTimes() const { return times; }

    // ---- for benchmarks that hold the effect in one state while they time it ----
    // Between blocks, never on behalf of a host.
    // The engine's queries: whether a design or a fade runs.
    const FilterEngine& filterEngine() const { return *engine; }
    // Starts a paced design of `settings`, ending a running fade where it stands (the slot it
    // faded to is not heard).
    void restartDesign(const design::BandSettings& settings) {
        engine->dropFade();
        engine->startDesign(settings);
    }
    // Starts a cross-fade to the other slot again (FilterEngine::restartFade).
    void restartFade() { engine->restartFade(); }
    // Counts no quiet frames so far: silence goes on through the tail and does not fall asleep
    // before another second of it.
    void forgetQuiet() { quietFrames = 0; }

  protected:
    // The any-rate edition takes the host's rate as its design rate here, at a switch-on, and
    // nowhere else; the default edition keeps 44100 Hz.
    void switchingOn(double sampleRate) override;
    // Uses neither: the rate was taken at the switch-on.
    void prepare(std::int32_t maxBlockSize, double sampleRate) override;
    // Initial processing state and a whole first design: the one a load prepared when it fits,
    // else designed here, synchronously.
    void reset() override;
    void process(const plugin::AudioBlock& block) override;
    bool parameterText(std::int32_t index, std::string& text) override;
    // Counts the write, for the sleeping block's quick test.
    void parameterChanged(std::int32_t index, float plain) override;
    // The whole design the next reset needs, into the spare engine.
    void prepareReset() override;

  private:
    friend struct testsupport::EqPeer;

    // A whole design of `settings` (of the flat fallback settings when those fail) in `target`,
    // a fresh engine at the design rate: what every reset plays.
    static void designFresh(FilterEngine& target, const design::BandSettings& settings);
    // Plays the engine a load prepared when it was designed for `settings` at the design rate
    // of now; false, with the playing engine untouched, otherwise.
    bool installPrepared(const design::BandSettings& settings);

    // The host's four channel buffers of one block; inputs and outputs may be the same.
    struct Channels {
        const float* inL;
        const float* inR;
        float* outL;
        float* outR;
    };

    // The trim's linear gain, 10^(dB / 20), worked out again only when the trim moved, so that
    // a steady block pays for no power function.
    float trimTarget();
    // The steps of process(), in the order it takes them.
    // A silent block while asleep: zeros and nothing else, unless a value moved from the
    // snapshot. True when the block was answered so.
    bool sleepThrough(const Channels& io, std::int32_t frames);
    // Awake again: the slept-through frames applied to the slow modes, once.
    void wake();
    // An idle engine gets a new design when the band settings moved from its last one.
    void handOverSettings();
    // The trimmed input through the filter engine, in runs; the peak of a silent block's
    // output (0 otherwise). Ends by dropping states a non-finite input poisoned.
    float playFiltered(const Channels& io, std::int32_t frames, float target, bool silent);
    // The input trim moved towards `target` frame by frame and applied to `count` frames.
    void applyTrim(const float* inL, const float* inR, float* outL, float* outR, std::int32_t count,
                   float target);
    // The silence and quiet counters after a block with the given output peak.
    void countSilence(bool silent, float peak, float target, std::int32_t frames);
    // Asleep from the next block on, with a snapshot of the values to watch.
    void fallAsleep();
    bool snapshotHolds() const;
    // A write came since the last look: true, with the count taken as seen, when every watched
    // cell still holds its snapshot. Kept out of line: sleeping blocks rarely need it.
    __attribute__((noinline)) bool snapshotHoldsAfter(std::uint32_t writes);
    void reportParameters();
    // The engine's playing set into `playing`.
    void publishPlaying();

    // ---- block-level state, in declaration order ----
    FilterEngine engines[2];
    FilterEngine* engine = &engines[0];  // the one that plays
    // The other: a load's to design into while it holds the hand-over, the audio thread's
    // (which swaps the two when it installs) otherwise.
    FilterEngine* spare = &engines[1];
    Edition edition;
    double rate = filter::kSampleRate;  // the design rate, taken at a switch-on
    FrameTimes times = frameTimesAt(filter::kSampleRate);
    // The design rate's tables the engine plays with (null: the default rate's, which live as
    // long as the process), and the ones before them, kept until the next switch-on at a new
    // rate for a reader of the response that may still be using their sections. Held on the
    // control thread, and by a load for as long as it designs (both take and change `tables`
    // only through the atomic shared_ptr functions); the audio thread never releases them.
    std::shared_ptr<const design::RateContext> tables;
    std::shared_ptr<const design::RateContext> retiredTables;
    // The fixed sections of the playing set, for readers of its response on any thread.
    std::atomic<const filter::FixedSections*> playingSections{&filter::kStoredSections};
    float sleepSnapshot[kSnapshotCount] = {};  // normalized values when falling asleep
    std::int64_t quietFrames = 0;              // consecutive frames that met the sleep condition
    std::int64_t skippedFrames = 0;  // zeros answered asleep, not yet applied to the filters
    bool asleep = false;
    bool notifyPending = true;      // the next processed block ends with the parameter report
    std::int32_t silentFrames = 0;  // consecutive silent input frames, at most a second
    float trimGain = 1.0f;          // linear input gain applied now
    float trimPlainSeen = std::numeric_limits<float>::quiet_NaN();  // trim (dB) of trimLinear
    float trimLinear = 1.0f;
    // Value-cell writes so far, counted after each store with release order, and the count
    // the sleeping block last found matching its snapshot: while the two agree no cell can
    // differ from the snapshot, and the block need not read the cells.
    std::atomic<std::uint32_t> cellWrites{0};
    std::uint32_t cellWritesSeen = 0;
    // The count at the last block that found the band settings equal to the running design's;
    // while it holds, gathering them again (fifteen mappings) would find the same. Cleared by
    // reset, which may design something else.
    std::uint32_t settingsWritesSeen = 0;
    bool settingsSeen = false;

    // The set the engine plays alone, for other threads, and the engine's count of playing
    // changes when it was last published.
    filter::PublishedSet playing;
    std::uint32_t playingChangesSeen = 0;

    // The reset a load prepared in `spare`: the settings it was designed for and the count of
    // design-rate changes it was designed after, readable once the hand-over is taken.
    plugin::HandOver preparedReset;
    design::BandSettings preparedSettings = {};
    std::uint32_t preparedEpoch = 0;
    std::atomic<std::uint32_t> rateChanges{0};  // design-rate changes at switch-ons so far
    std::uint32_t preparedInstalls = 0;         // resets that played a prepared engine
};

}  // namespace eq
