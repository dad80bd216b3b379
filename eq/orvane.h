// The equalizer effect: registers its fifteen parameters, gives the low-shelf frequency its
// text, and processes audio: input trim with a short ramp, the filter engine with its paced
// designs and cross-fades, a cheap tail once only the slowest filter modes still ring, and
// sleep through long silence. After every reset it reports all parameter values to the host.
//
// [control thread] construction, prepare/reset when the host switches on.
// [audio thread] process, and prepare/reset when the block driver runs them before a block.
// The filter engine is a fixed-size member (tens of kilobytes): nothing on the audio path
// allocates, locks or calls the system, and reset rebuilds the engine in place.
#pragma once

#include <atomic>
#include <cstdint>

#include "design/band_settings.h"
#include "eq/filter_engine.h"
#include "plugin/plugin.h"

namespace eq {

inline constexpr std::int32_t kSleepThresholdFrames = 44116;
inline constexpr std::int32_t kSilenceFrames = 44100;  // one second of zeros at 44100 Hz
inline constexpr int kSnapshotCount = 15;

// The flat design reset falls back on when the current settings cannot be designed.
inline constexpr BandSettings kFallbackSettings = {{
    {0.0, 50.0, 0.5},
    {0.0, 80.0, 0.5},
    {0.0, 800.0, 0.5},
    {0.0, 12000.0, 0.5},
    {0.0, 10000.0, 0.5},
}};

}  // namespace eq

class Orvane : public Plugin {
  public:
    Orvane();
    // Ignores both arguments: the filters are built for 44100 Hz whatever the host runs at.
    void prepare(std::int32_t maxBlockSize, double sampleRate) override;
    // Initial processing state and a whole first design, synchronously.
    void reset() override;
    void process(const AudioBlock& block) override;
    bool parameterText(std::int32_t index, std::string& text) override;
    // Counts the write, for the sleeping block's quick test.
    void parameterChanged(std::int32_t index, float plain) override;

    BandSettings gatherBandSettings() const { return eq::gatherBandSettings(*this); }
    // Silence for a second, no design or fade running and the fast filter states died away.
    bool isQuiescent() const;

    // ---- block-level state, in declaration order ----
    filter::FilterEngine engine;
    float sleepSnapshot[eq::kSnapshotCount] = {};  // normalized values when falling asleep
    std::int64_t quietFrames = 0;    // consecutive frames that met the sleep condition
    std::int64_t skippedFrames = 0;  // zeros answered asleep, not yet applied to the filters
    std::int32_t sleepThreshold = eq::kSleepThresholdFrames;
    bool asleep = false;
    bool notifyPending = true;      // the next processed block ends with the parameter report
    std::int32_t silentFrames = 0;  // consecutive silent input frames, at most kSilenceFrames
    float trimGain = 1.0f;          // linear input gain applied now
    // A host may send audio without switching the effect on first; the first block then runs
    // reset itself, so it never filters with empty slots or designs without the basis table.
    bool resetDone = false;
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

  private:
    float trimTarget() const;
    void reportParameters();
};
