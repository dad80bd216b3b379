#include "design/design_job.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "tests/design/design_fixtures.h"

namespace design {
namespace {

using testing_support::flatSettings;
using testing_support::mixedSettings;
using testing_support::withBand;

struct StepRecord {
    int entry;  // stepIndex before the call
    int exit;   // stepIndex after it
    int delay;  // nextStepDelay after it
};

// Drives a started design to its end, one call at a time, as the audio side does.
std::vector<StepRecord> driveSteps(DesignJob& job, bool* succeeded = nullptr) {
    std::vector<StepRecord> records;
    bool ok = false;
    while (job.stepIndex >= 0 && records.size() < 1000) {
        const int entry = job.stepIndex;
        ok = job.step();
        records.push_back({entry, job.stepIndex, job.nextStepDelay});
    }
    if (succeeded) *succeeded = ok;
    return records;
}

int countDelays(const std::vector<StepRecord>& r, int from, int to, int delay) {
    int n = 0;
    for (const StepRecord& s : r) n += s.entry >= from && s.entry <= to && s.delay == delay;
    return n;
}

int pacedFrames(const std::vector<StepRecord>& r) {
    int frames = 0;
    for (const StepRecord& s : r) frames += s.delay;
    return frames;
}

// Every reused cache entry, fit row, column value and Gram entry holds exactly what a design
// from scratch computes in the same order, so the two results agree to the last bit.
void expectSameSet(const filter::CoefficientSet& a, const filter::CoefficientSet& b,
                   const char* what) {
    const double* x = &a.taps[0];
    const double* y = &b.taps[0];
    for (int i = 0; i < 61; ++i) {
        EXPECT_EQ(std::memcmp(&x[i], &y[i], sizeof(double)), 0)
            << what << " entry " << i << ": " << x[i] << " and " << y[i];
    }
}

// A job rebuilt in place after designs (and in the middle of one), as a reset rebuilds the
// engine, behaves exactly as a fresh one: idle, the same steps at the same pace for the same
// settings, and the same coefficients to the last bit. Nothing of the earlier designs, kept
// searches or reused columns included, survives the rebuild.
TEST(DesignJobState, RebuiltJobBehavesAsAFreshOne) {
    DesignJob fresh;
    DesignJob rebuilt;
    ASSERT_TRUE(rebuilt.runToCompletion(mixedSettings(), kLoadResistanceOhms));
    rebuilt.start(withBand(mixedSettings(), 2, -3.0, 2000.0, 0.7), kLoadResistanceOhms);
    for (int s = 0; s < 100; ++s) rebuilt.step();
    ASSERT_GE(rebuilt.stepIndex, 0);
    ::new (static_cast<void*>(&rebuilt)) DesignJob;

    for (DesignJob* job : {&fresh, &rebuilt}) {
        EXPECT_EQ(job->stepIndex, -1);
        EXPECT_FALSE(job->step());
        job->model.basisTable = &sharedBasisTable();
        job->start(withBand(flatSettings(), 3, 4.0, 6000.0, 0.4), kLoadResistanceOhms);
    }
    bool freshOk = false, rebuiltOk = false;
    const std::vector<StepRecord> a = driveSteps(fresh, &freshOk);
    const std::vector<StepRecord> b = driveSteps(rebuilt, &rebuiltOk);
    ASSERT_TRUE(freshOk && rebuiltOk);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].entry, b[i].entry) << i;
        EXPECT_EQ(a[i].exit, b[i].exit) << i;
        EXPECT_EQ(a[i].delay, b[i].delay) << i;
    }
    EXPECT_EQ(fresh.fadeLength, rebuilt.fadeLength);
    expectSameSet(fresh.result, rebuilt.result, "rebuilt");
}

TEST(DesignJobState, StepWhileIdleDoesNothing) {
    DesignJob job;
    EXPECT_FALSE(job.step());
    EXPECT_EQ(job.stepIndex, -1);
    EXPECT_EQ(job.nextStepDelay, 2);
}

// First design after reset: every band counts as changed even though the settings equal the
// (zeroed) settingsCopy, so everything is mapped and accumulated at the slow pace.
TEST(DesignJobPacing, FirstDesignMapsEveryBellAndPacesEveryStep) {
    DesignJob job;
    job.model.basisTable = &sharedBasisTable();
    const BandSettings zero{};
    job.start(zero, kLoadResistanceOhms);
    EXPECT_EQ(job.baseStepDelay, 4);
    EXPECT_EQ(job.fadeLength, 704);
    for (int b = 0; b < 5; ++b) EXPECT_EQ(job.model.bandChanged[b], 1) << b;

    job.start(withBand(withBand(flatSettings(), 1, 4.0, 120.0, 0.3), 2, -5.0, 1500.0, 0.6),
              kLoadResistanceOhms);  // a restart of a design that never ran a step
    bool ok = false;
    const std::vector<StepRecord> r = driveSteps(job, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(r.size(), 250u);  // 261 less the 11 refinement steps skipped after step 30
    EXPECT_EQ(countDelays(r, 0, 11, 8), 12);
    EXPECT_EQ(countDelays(r, 12, 17, 2), 6);  // boost bell
    EXPECT_EQ(countDelays(r, 18, 23, 6), 6);  // cut bell
    EXPECT_EQ(countDelays(r, 24, 29, 2), 6);  // 0 dB bell
    EXPECT_EQ(r[30].entry, kConflictStep);
    EXPECT_EQ(r[30].exit, kPoleHandOverStep);
    EXPECT_EQ(r[31].entry, kPoleHandOverStep);
    EXPECT_EQ(countDelays(r, 43, 252, 4), 210);
    EXPECT_EQ(countDelays(r, 253, 259, 5), 7);
    EXPECT_EQ(r.back().entry, kSolveStep);
    EXPECT_EQ(r.back().exit, -1);
    EXPECT_EQ(job.forceFull, 0);
    for (int k = 0; k < kFitColumnCount; ++k) EXPECT_EQ(job.fit.columnDirty[k], 1) << k;
    EXPECT_EQ(pacedFrames(r), 12 * 8 + 12 * 2 + 6 * 6 + 4 + 4 + 210 * 4 + 7 * 5 + 4);
}

// After a first design only the high shelf moves: the first call passes over the mapping and
// performs the first pole search step, and only the target column is reduced again.
TEST(DesignJobPacing, ShelfOnlyChangeSkipsMappingAndResonatorColumns) {
    const BandSettings base = withBand(flatSettings(), 2, 6.0, 1000.0, 0.5);
    DesignJob job;
    ASSERT_TRUE(job.runToCompletion(base, kLoadResistanceOhms));
    job.start(withBand(base, 4, 3.0, 10000.0, 0.5), kLoadResistanceOhms);
    EXPECT_EQ(job.baseStepDelay, 2);
    EXPECT_EQ(job.fadeLength, 448);
    EXPECT_EQ(job.model.shelvesChanged, 1);
    bool ok = false;
    const std::vector<StepRecord> r = driveSteps(job, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(r[0].entry, 0);
    EXPECT_EQ(r[0].exit, kFirstPoleStep + 1);
    EXPECT_EQ(r.size(), 18u + 1 + 1 + 210 + 7 + 1);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(job.fit.columnDirty[k], 0) << k;
    EXPECT_EQ(job.fit.columnDirty[6], 1);
    EXPECT_EQ(countDelays(r, 253, 258, 1), 6);
    EXPECT_EQ(countDelays(r, 259, 259, 5), 1);
    EXPECT_EQ(countDelays(r, 43, 252, 2), 210);
}

TEST(DesignJobPacing, ChangedBandCountChoosesBaseDelayAndFadeLength) {
    const BandSettings base = mixedSettings();
    struct Case {
        const char* name;
        BandSettings next;
        int delay, fade;
    };
    const Case cases[] = {
        {"one bell", withBand(base, 3, 2.0, 12000.0, 0.3), 2, 448},
        {"one shelf", withBand(base, 0, 3.0, 50.0, 0.5), 2, 448},
        {"two bands", withBand(withBand(base, 1, 1.0, 200.0, 0.5), 4, 1.0, 10000.0, 0.5), 4, 704},
        {"gain sign of zero", withBand(withBand(base, 1, 0.0, 200.0, 0.5), 2, -0.0, 2000.0, 0.7), 4,
         704},
    };
    for (const Case& c : cases) {
        DesignJob job;
        ASSERT_TRUE(job.runToCompletion(base, kLoadResistanceOhms));
        job.start(c.next, kLoadResistanceOhms);
        EXPECT_EQ(job.baseStepDelay, c.delay) << c.name;
        EXPECT_EQ(job.fadeLength, c.fade) << c.name;
    }
}

// Two cut bells load each other, so changing one moves both poles: the quiet pace slows to 3
// from the pole hand-over on.
TEST(DesignJobPacing, OneBandMovingTwoPolesSlowsTheAccumulation) {
    const BandSettings base =
        withBand(withBand(flatSettings(), 1, -4.0, 100.0, 0.5), 2, -4.0, 2000.0, 0.5);
    DesignJob job;
    ASSERT_TRUE(job.runToCompletion(base, kLoadResistanceOhms));
    job.start(withBand(base, 1, -5.0, 100.0, 0.5), kLoadResistanceOhms);
    EXPECT_EQ(job.baseStepDelay, 2);
    bool ok = false;
    const std::vector<StepRecord> r = driveSteps(job, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(job.baseStepDelay, 3);
    EXPECT_EQ(countDelays(r, 43, 252, 3), 210);
    EXPECT_EQ(job.fit.columnDirty[4], 0);  // the 0 dB bell's pair is reused
}

TEST(DesignJobResult, StepByStepEqualsRunToCompletion) {
    DesignJob whole, paced;
    ASSERT_TRUE(whole.runToCompletion(mixedSettings(), kLoadResistanceOhms));
    paced.model.basisTable = &sharedBasisTable();
    paced.start(mixedSettings(), kLoadResistanceOhms);
    bool ok = false;
    driveSteps(paced, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::memcmp(&whole.result, &paced.result, sizeof whole.result), 0);
}

// A job given another rate forgets what it kept of the old one (its caches, kept searches and
// fit rows belong to the old basis and z-plane) and designs as a fresh job at the new rate; back
// at the default rate it designs as before, to the bit.
TEST(DesignJobResult, ChangedRateDesignsAsAFreshJobAtThatRate) {
    const std::shared_ptr<const RateContext> rate = rateContextFor(96000.0);
    DesignJob used, fresh, again;
    ASSERT_TRUE(used.runToCompletion(mixedSettings(), kLoadResistanceOhms));
    used.start(withBand(mixedSettings(), 2, -3.0, 2000.0, 0.7), kLoadResistanceOhms);
    for (int i = 0; i < 100; ++i) used.step();  // a design left running
    used.useRate(*rate);
    EXPECT_EQ(used.stepIndex, -1);
    EXPECT_EQ(used.fadeLength, 1115);
    fresh.useRate(*rate);
    ASSERT_TRUE(used.runToCompletion(mixedSettings(), kLoadResistanceOhms));
    ASSERT_TRUE(fresh.runToCompletion(mixedSettings(), kLoadResistanceOhms));
    expectSameSet(used.result, fresh.result, "at 96 kHz");

    used.useRate(defaultRateContext());
    ASSERT_TRUE(used.runToCompletion(mixedSettings(), kLoadResistanceOhms));
    ASSERT_TRUE(again.runToCompletion(mixedSettings(), kLoadResistanceOhms));
    expectSameSet(used.result, again.result, "back at 44100 Hz");
    // And the two rates' designs are not the same design.
    EXPECT_NE(fresh.result.taps[16], again.result.taps[16]);
}

// Reused cache entries and fit rows must give what a design from scratch gives, at the default
// rate and at another one, where bells without a pole lend their resonators.
TEST(DesignJobResult, IncrementalDesignEqualsDesignFromScratch) {
    const BandSettings base = mixedSettings();
    struct Case {
        const char* name;
        BandSettings next;
    };
    const Case cases[] = {
        {"mid bell gain", withBand(base, 2, -3.0, 2000.0, 0.7)},
        {"high bell frequency", withBand(base, 3, 9.0, 8000.0, 0.3)},
        {"low shelf only", withBand(base, 0, -2.0, 50.0, 0.5)},
        {"high shelf only", withBand(base, 4, 5.0, 10000.0, 0.5)},
        {"bell switched off", withBand(base, 1, 0.0, 200.0, 0.5)},
        {"second cut bell", withBand(base, 1, -4.0, 200.0, 0.5)},
        {"every band",
         withBand(withBand(withBand(flatSettings(), 1, -2.0, 60.0, 0.4), 2, 5.0, 700.0, 0.3), 0,
                  1.0, 100.0, 0.5)},
        {"a bell goes wide", withBand(base, 2, -6.0, 2000.0, 0.05)},
    };
    const std::shared_ptr<const RateContext> otherRate = rateContextFor(192000.0);
    for (const RateContext* rate : {&defaultRateContext(), otherRate.get()}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(rate->rate);
            DesignJob incremental, scratch;
            incremental.useRate(*rate);
            scratch.useRate(*rate);
            ASSERT_TRUE(incremental.runToCompletion(base, kLoadResistanceOhms));
            incremental.start(c.next, kLoadResistanceOhms);
            bool ok = false;
            driveSteps(incremental, &ok);
            ASSERT_TRUE(ok) << c.name;
            ASSERT_TRUE(scratch.runToCompletion(c.next, kLoadResistanceOhms)) << c.name;
            expectSameSet(incremental.result, scratch.result, c.name);
            EXPECT_EQ(std::memcmp(&incremental.placement.poleEstimate,
                                  &scratch.placement.poleEstimate, sizeof(Complex)),
                      0)
                << c.name;
        }
    }
}

// A bell whose search sees what its last one saw is not searched again: a boost bell beside a
// retuned band, and no cut bell once another cut has changed. Restarted in the middle of a
// search, the design still ends as a fresh one.
TEST(DesignJobResult, PoleSearchesAreKeptOnlyForUnchangedInputs) {
    const BandSettings base = mixedSettings();  // bells 1, 3 boost, bell 2 cut
    DesignJob job;
    ASSERT_TRUE(job.runToCompletion(base, kLoadResistanceOhms));
    job.start(withBand(base, 2, -3.0, 2000.0, 0.7), kLoadResistanceOhms);
    bool ok = false;
    driveSteps(job, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(job.placement.kept[0].reused, 1);
    EXPECT_EQ(job.placement.kept[1].reused, 0);
    EXPECT_EQ(job.placement.kept[2].reused, 1);

    const BandSettings next = withBand(base, 1, -4.0, 200.0, 0.5);
    job.start(withBand(base, 3, 2.0, 9000.0, 0.3), kLoadResistanceOhms);
    while (job.stepIndex >= 0 && job.stepIndex != kFirstPoleStep + kSearchSubSteps + 2) job.step();
    job.start(next, kLoadResistanceOhms);
    driveSteps(job, &ok);
    ASSERT_TRUE(ok);
    for (int b = 0; b < kBellCount; ++b) EXPECT_EQ(job.placement.kept[b].reused, b == 2) << b;
    DesignJob scratch;
    ASSERT_TRUE(scratch.runToCompletion(next, kLoadResistanceOhms));
    expectSameSet(job.result, scratch.result, "restarted in a search");
}

// A 0 dB bell that is retuned is mapped again but keeps pole 0: no fit column but the target
// is accumulated again, and the result matches a fresh design.
TEST(DesignJobResult, ChangeThatMovesNoPoleReusesEveryResonatorRow) {
    const BandSettings base =
        withBand(withBand(flatSettings(), 1, 3.0, 90.0, 0.5), 3, -2.0, 6000.0, 0.5);
    const BandSettings next = withBand(base, 2, 0.0, 3000.0, 0.9);
    DesignJob incremental, scratch;
    ASSERT_TRUE(incremental.runToCompletion(base, kLoadResistanceOhms));
    incremental.start(next, kLoadResistanceOhms);
    EXPECT_EQ(incremental.model.bandChanged[2], 1);
    bool ok = false;
    driveSteps(incremental, &ok);
    ASSERT_TRUE(ok);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(incremental.fit.columnDirty[k], 0) << k;
    ASSERT_TRUE(scratch.runToCompletion(next, kLoadResistanceOhms));
    expectSameSet(incremental.result, scratch.result, "retuned 0 dB bell");
}

TEST(DesignJobFailure, FailedSolveEndsIdleAndTheNextDesignIsComplete) {
    DesignJob job;
    job.model.basisTable = &sharedBasisTable();
    job.start(mixedSettings(), kLoadResistanceOhms);
    while (job.stepIndex < kSolveStep) job.step();
    job.fit.columnGram[0][0] = -1.0;  // a non-positive pivot
    EXPECT_FALSE(job.step());
    EXPECT_EQ(job.stepIndex, -1);
    EXPECT_FALSE(job.step());

    const BandSettings next = withBand(mixedSettings(), 1, 2.0, 200.0, 0.5);
    job.start(next, kLoadResistanceOhms);
    bool ok = false;
    driveSteps(job, &ok);
    ASSERT_TRUE(ok);
    DesignJob scratch;
    ASSERT_TRUE(scratch.runToCompletion(next, kLoadResistanceOhms));
    expectSameSet(job.result, scratch.result, "after failure");
}

TEST(DesignJobFailure, RunToCompletionReportsAFailedSolve) {
    // A load that is not a number poisons every target value; the NaN must end in a reported
    // failure, never in an installed design.
    DesignJob job;
    EXPECT_FALSE(job.runToCompletion(mixedSettings(), std::nan("")));
    EXPECT_EQ(job.stepIndex, -1);
}

// Processing before any reset: the job was never given the table and must still design.
TEST(DesignJobRobustness, JobWithoutBasisTableTakesTheSharedOne) {
    DesignJob bare, whole;
    bare.start(mixedSettings(), kLoadResistanceOhms);
    bool ok = false;
    driveSteps(bare, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(bare.model.basisTable, &sharedBasisTable());
    ASSERT_TRUE(whole.runToCompletion(mixedSettings(), kLoadResistanceOhms));
    EXPECT_EQ(std::memcmp(&whole.result, &bare.result, sizeof whole.result), 0);
}

// A start that interrupts a design past the pole hand-over must not reuse the half-accumulated
// rows of the interrupted design's poles.
TEST(DesignJobRobustness, StartDuringADesignRebuildsEverything) {
    const BandSettings first = flatSettings();
    const BandSettings second = mixedSettings();
    const BandSettings third = withBand(second, 4, 1.0, 10000.0, 0.5);  // same poles
    DesignJob job;
    ASSERT_TRUE(job.runToCompletion(first, kLoadResistanceOhms));
    job.start(second, kLoadResistanceOhms);
    while (job.stepIndex < kFirstGridStep + 100) job.step();
    job.start(third, kLoadResistanceOhms);
    bool ok = false;
    driveSteps(job, &ok);
    ASSERT_TRUE(ok);
    DesignJob scratch;
    ASSERT_TRUE(scratch.runToCompletion(third, kLoadResistanceOhms));
    expectSameSet(job.result, scratch.result, "interrupted");
}

// Several instances reset at once, each the first user of the shared table in this process
// (ctest runs every test in a process of its own). Under ThreadSanitizer this also checks that
// the one-time build is properly synchronised.
TEST(DesignJobConcurrency, SimultaneousFirstDesignsAllSucceedAlike) {
    constexpr int kThreads = 4;
    const BandSettings settings[kThreads] = {mixedSettings(), flatSettings(),
                                             withBand(flatSettings(), 2, -6.0, 1000.0, 0.5),
                                             withBand(mixedSettings(), 0, -6.0, 50.0, 0.5)};
    DesignJob jobs[kThreads];
    bool ok[kThreads] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] { ok[i] = jobs[i].runToCompletion(settings[i], 10000.0); });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_TRUE(ok[i]) << i;
        EXPECT_EQ(jobs[i].model.basisTable, &sharedBasisTable());
        DesignJob again;
        ASSERT_TRUE(again.runToCompletion(settings[i], kLoadResistanceOhms));
        EXPECT_EQ(std::memcmp(&jobs[i].result, &again.result, sizeof again.result), 0) << i;
    }
}

}  // namespace
}  // namespace design
