// The AEffect record a new instance hands the host: counts, flags and latency from the effect's
// properties, the object and the host link behind it.
#include "vst/effect_record.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/effect_harness.h"

namespace {

using testsupport::EffectHarness;

// One row of the table: the program count and properties given to the effect before opening, then
// the numPrograms and flags expected in its record. The input, output and delay values serve as
// both setting and expectation.
struct RecordCase {
    const char* what;
    int programs;
    bool isSynth;
    std::int32_t inputs, outputs, delay;
    // An effect without programs still reports one, so 0 gives 1 while 3 stays 3. Only isSynth
    // changes the flags, adding 256 to 48 for 304.
    std::int32_t numPrograms, flags;
};

TEST(EffectRecord, CountsAndFlagsComeFromTheEffect) {
    const RecordCase cases[] = {
        {"no programs", 0, false, 2, 2, 0, 1, 48},
        {"three programs", 3, false, 2, 2, 0, 3, 48},
        {"instrument", 0, true, 0, 2, 0, 1, 48 + 256},
        {"mono with latency", 1, false, 1, 1, 64, 1, 48},
    };
    for (const RecordCase& c : cases) {
        // A fresh harness per row keeps added programs and changed properties from leaking into
        // the next.
        auto h = std::make_unique<EffectHarness>();
        for (int p = 0; p < c.programs; ++p) h->effect->addProgram({"P", {}});
        h->effect->declaredProperties().isSynth = c.isSynth;
        h->effect->declaredProperties().numInputs = c.inputs;
        h->effect->declaredProperties().numOutputs = c.outputs;
        h->effect->declaredProperties().initialDelay = c.delay;
        // Programs and properties must be in place before this call, which yields the record
        // checked below.
        vst::AEffect* e = h->open();
        ASSERT_NE(e, nullptr) << c.what;
        EXPECT_EQ(e->numPrograms, c.numPrograms) << c.what;
        EXPECT_EQ(e->numParams, 5) << c.what;
        EXPECT_EQ(e->numInputs, c.inputs) << c.what;
        EXPECT_EQ(e->numOutputs, c.outputs) << c.what;
        EXPECT_EQ(e->flags, c.flags) << c.what;
        EXPECT_EQ(e->initialDelay, c.delay) << c.what;
        EXPECT_EQ(e->object, h->effect) << c.what;
        // The record is a member of its instance, so instanceOf must lead back to this same
        // address.
        EXPECT_EQ(&vst::instanceOf(e)->record, e) << c.what;
        EXPECT_EQ(h->effect->hostLink(), vst::instanceOf(e)) << c.what;
        EXPECT_EQ(vst::instanceOf(e)->hostCallback, &testsupport::FakeHost::callback) << c.what;
    }
}

}  // namespace
