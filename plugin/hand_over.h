// One thing built on a loading thread and taken by the audio thread, with neither side ever
// waiting for the other: a state word moved by compare-and-swap. The loading thread claims the
// spare storage, builds into it and publishes it; the audio thread takes what was published,
// uses it (or not) and hands the spare back. The claim fails while another load builds or the
// audio thread is taking, and a load that comes before the audio thread took the one before
// replaces it; the audio thread finds nothing to take while a load still builds. Whoever holds
// the word (a claim, or a take) owns the spare alone, so what it holds needs no atomics of its
// own. No allocation, no lock, no system call on either side.
//
// [loading thread] claim, publish, abandon. [audio thread] take, done.
#pragma once

#include <atomic>
#include <cstdint>

namespace plugin {

class HandOver {
  public:
    // True when the spare is the caller's to build into: nothing waits, or what waits has not
    // been taken yet and is given up. False while another load builds or the audio thread
    // takes. Acquire pairs with done(): the audio thread is through with the spare.
    bool claim() {
        std::uint32_t expected = kEmpty;
        if (state.compare_exchange_strong(expected, kBuilding, std::memory_order_acquire,
                                          std::memory_order_relaxed)) {
            return true;
        }
        expected = kReady;
        return state.compare_exchange_strong(expected, kBuilding, std::memory_order_acquire,
                                             std::memory_order_relaxed);
    }
    // After a claim: what was built waits for the audio thread.
    void publish() { state.store(kReady, std::memory_order_release); }
    // After a claim: nothing waits.
    void abandon() { state.store(kEmpty, std::memory_order_release); }

    // True when something built waits; it is then the caller's until done(). Acquire pairs with
    // publish(): everything the loading thread built is visible. A plain look first, so that
    // the common answer costs one load.
    bool take() {
        if (state.load(std::memory_order_relaxed) != kReady) return false;
        std::uint32_t expected = kReady;
        return state.compare_exchange_strong(expected, kTaking, std::memory_order_acquire,
                                             std::memory_order_relaxed);
    }
    // After a take: the spare is free for the next load.
    void done() { state.store(kEmpty, std::memory_order_release); }

  private:
    static constexpr std::uint32_t kEmpty = 0;
    static constexpr std::uint32_t kBuilding = 1;
    static constexpr std::uint32_t kReady = 2;
    static constexpr std::uint32_t kTaking = 3;
    static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

    std::atomic<std::uint32_t> state{kEmpty};
};

}  // namespace plugin
