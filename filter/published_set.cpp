#include "filter/published_set.h"

#include <cstring>

namespace filter {

void PublishedSet::publish(const CoefficientSet& set) {
    std::uint32_t bits[kWordCount];
    std::memcpy(bits, &set, sizeof bits);
    const std::uint32_t before = sequence.load(std::memory_order_relaxed);
    sequence.store(before | 1u, std::memory_order_relaxed);
    // Release on every word keeps the odd count ahead of each of them: a reader that sees any
    // new word sees the write under way when it looks at the count again. (A release fence
    // would do the same once, but the thread sanitizer does not follow fences.) Publishing
    // happens once per design, so the cost of the ordered stores does not matter.
    for (int k = 0; k < kWordCount; ++k) words[k].store(bits[k], std::memory_order_release);
    // Even and never 0, which means "nothing published"; after 2^31 designs it wraps to 2.
    std::uint32_t next = (before | 1u) + 1u;
    if (next == 0) next = 2;
    sequence.store(next, std::memory_order_release);
}

std::uint32_t PublishedSet::read(CoefficientSet& out) const {
    std::uint32_t bits[kWordCount];
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        // Acquire pairs with the final release of the publish whose count this finds.
        const std::uint32_t first = sequence.load(std::memory_order_acquire);
        if (first == 0) return 0;
        if ((first & 1u) != 0) continue;
        // Acquire on every word keeps the second look at the count after all of them.
        for (int k = 0; k < kWordCount; ++k) bits[k] = words[k].load(std::memory_order_acquire);
        if (sequence.load(std::memory_order_relaxed) != first) continue;
        std::memcpy(&out, bits, sizeof bits);
        return first;
    }
    return 0;
}

}  // namespace filter
