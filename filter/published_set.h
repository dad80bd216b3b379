// A coefficient set that the audio thread publishes and any other thread reads, without a lock
// on either side: a sequence counter around the set's bits. The writer makes the counter odd,
// stores the words, and makes it even again; a reader copies the words between two looks at the
// counter and keeps the copy only when both looks found the same even value, so it never keeps
// a half-written set. Every word is an atomic 32-bit cell (plain loads and stores on every
// target), so a read that overlaps a write is defined behaviour and is simply tried again.
//
// [audio thread] publish, from one thread at a time (the one that also resets the effect).
// [any thread] version, read. Nothing here allocates, locks or calls the system.
#pragma once

#include <atomic>
#include <cstdint>

#include "filter/coefficient_set.h"

namespace filter {

class PublishedSet {
  public:
    // How often read() tries before it gives up on a writer that keeps publishing.
    static constexpr int kReadAttempts = 64;

    // Makes `set` the published one. Its version is new: even, non-zero, and different from the
    // one before.
    void publish(const CoefficientSet& set);
    // The version of the set last published; 0 before the first.
    std::uint32_t version() const { return sequence.load(std::memory_order_acquire) & ~1u; }
    // Copies the published set into `out` and returns its version; 0, with `out` as it was,
    // before the first publish or when every attempt overlapped a write.
    std::uint32_t read(CoefficientSet& out) const;

  private:
    static constexpr int kWordCount = static_cast<int>(sizeof(CoefficientSet) / 4);
    static_assert(sizeof(CoefficientSet) % 4 == 0);
    static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

    // Odd while a write is under way.
    std::atomic<std::uint32_t> sequence{0};
    std::atomic<std::uint32_t> words[kWordCount] = {};
};

}  // namespace filter
