// The audio and value callbacks of the record: each reaches the effect through the record's
// object, and does nothing for a record without one.
#include "vst/vst_callbacks.h"

#include <gtest/gtest.h>

#include "support/effect_harness.h"
#include "vst/effect_record.h"

namespace {

using testsupport::EffectHarness;

TEST(VstCallbacks, RecordWithoutObjectIsIgnoredByEveryCallback) {
    EffectHarness harness;
    EffectHarness& h = harness;
    vst::AEffect* e = h.open();
    vst::AEffect orphan = *e;
    orphan.object = nullptr;
    orphan.processReplacing(&orphan, h.io, h.io, 16);
    orphan.setParameter(&orphan, 0, 0.5f);
    EXPECT_EQ(orphan.getParameter(&orphan, 0), 0.0f);
    e->processReplacing(nullptr, h.io, h.io, 16);
    e->setParameter(nullptr, 0, 0.5f);
    EXPECT_EQ(e->getParameter(nullptr, 0), 0.0f);
    EXPECT_EQ(h.effect->callCount(), 0u);
}

// A host that never switches on: the first block prepares with the stored settings and resets,
// so no effect processes from the state construction left; the blocks after it do neither.

}  // namespace
