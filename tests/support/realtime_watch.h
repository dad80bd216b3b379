// Both watches of the audio path at once: the AllocationCounter (heap calls) and the
// RealtimeProbe (locks, waits, system calls). A test fixture derives from it and wraps each
// piece of audio-thread work in expectRealtimeSafe, which fails the test, naming the state and
// what was seen, when any watch fired.
#pragma once

#include <gtest/gtest.h>

#include "support/allocation_counter.h"
#include "support/realtime_probe.h"

namespace testsupport {

class RealtimeWatch {
  protected:
    // Runs `audioThreadWork` with every watch on and expects none of them to have fired.
    template <typename Work>
    void expectRealtimeSafe(const char* state, Work&& audioThreadWork) {
        counter.start();
        probe.open();
        audioThreadWork();
        probe.close();
        counter.stop();
        EXPECT_EQ(counter.count(), 0) << state << ": allocations";
        EXPECT_EQ(counter.releases(), 0) << state << ": releases";
        EXPECT_EQ(probe.total(), 0) << state << ": " << probe.report();
    }

    AllocationCounter counter;
    RealtimeProbe probe;
};

}  // namespace testsupport
