/*
 * Opens and closes the counting window for one thread and sums or lists the per-function counters.
 * The counters are shared by the process but the flag is thread-local, so open() and close() must
 * run on the thread being watched.
 */
#include "support/realtime_probe.h"

#include <string>

#include "support/realtime_probe_calls.h"

namespace testsupport {

namespace {

struct WatchedFunction {
    const char* name;
    RealtimeCall kind;
};

// Expanded from the same list as the Watched enum, so entry i names the function counted in
// calls[i].
const WatchedFunction kWatched[probe::kWatchedCount] = {
#define ORVANE_WATCHED(name, kind) {#name, RealtimeCall::kind},
    ORVANE_WATCHED_FUNCTIONS
#undef ORVANE_WATCHED
};

}  // namespace

using probe::calls;
using probe::kWatchedCount;

RealtimeProbe::~RealtimeProbe() { close(); }

void RealtimeProbe::open() {
    probe::watching = false;
    for (std::atomic<long>& c : calls) c.store(0, std::memory_order_relaxed);
    // Counting happens on this same thread, so it is enough to stop the compiler from moving the
    // resets past the flag.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    probe::watching = true;
}

void RealtimeProbe::close() {
    probe::watching = false;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

long RealtimeProbe::count(RealtimeCall kind) const {
    long n = 0;
    for (int i = 0; i < kWatchedCount; ++i) {
        if (kWatched[i].kind == kind) n += calls[i].load(std::memory_order_relaxed);
    }
    return n;
}

long RealtimeProbe::total() const {
    long n = 0;
    for (const std::atomic<long>& c : calls) n += c.load(std::memory_order_relaxed);
    return n;
}

std::string RealtimeProbe::report() const {
    std::string text;
    for (int i = 0; i < kWatchedCount; ++i) {
        const long n = calls[i].load(std::memory_order_relaxed);
        if (n == 0) continue;
        if (!text.empty()) text += ", ";
        text += kWatched[i].name;
        text += " x" + std::to_string(n);
    }
    return text.empty() ? "nothing" : text;
}

bool probeCountsHeap() { return probe::heapHooksInstalled(); }

}  // namespace testsupport
