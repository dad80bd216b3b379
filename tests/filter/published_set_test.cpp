// The lock-free hand-over of the playing set: readers get whole sets only, the version moves
// with every publish, and a reader racing the writer (under ThreadSanitizer: without a report)
// only ever sees one of the sets that was published, never a mix of two.
#include "filter/published_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace filter {
namespace {

CoefficientSet filled(double value) {
    CoefficientSet set;
    double* all = set.taps;
    for (std::size_t k = 0; k < sizeof set / sizeof(double); ++k) all[k] = value + k;
    return set;
}

bool sameBits(const CoefficientSet& a, const CoefficientSet& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(PublishedSet, ReadsTheLastSetPublishedWithItsVersion) {
    PublishedSet published;
    CoefficientSet out = filled(-1.0);
    EXPECT_EQ(published.version(), 0u);
    EXPECT_EQ(published.read(out), 0u);
    EXPECT_TRUE(sameBits(out, filled(-1.0)));  // untouched

    published.publish(filled(1.0));
    const std::uint32_t first = published.version();
    EXPECT_NE(first, 0u);
    EXPECT_EQ(published.read(out), first);
    EXPECT_TRUE(sameBits(out, filled(1.0)));

    published.publish(filled(1.0));  // the same bits again are still another publish
    const std::uint32_t second = published.version();
    EXPECT_NE(second, first);
    published.publish(filled(2.0));
    EXPECT_NE(published.version(), second);
    EXPECT_EQ(published.read(out), published.version());
    EXPECT_TRUE(sameBits(out, filled(2.0)));
}

TEST(PublishedSet, AReaderRacingTheWriterSeesOnlyWholeSets) {
    const CoefficientSet sets[2] = {filled(10.0), filled(-1e6)};
    PublishedSet published;
    published.publish(sets[0]);
    std::atomic<bool> done{false};
    // Whole sets read so far. Past its 20000 publishes the writer goes on, letting the reader in
    // between publishes now and then, until the reader has read a good number: however a busy
    // machine schedules the two threads, they overlap, and the reader is seen to get through.
    std::atomic<long> wholeReads{0};
    std::thread writer([&] {
        for (int i = 1; i <= 20000 || wholeReads.load() < 100; ++i) {
            published.publish(sets[i % 2]);
            if (i > 20000 && i % 64 == 0) std::this_thread::yield();
        }
        done = true;
    });
    long whole = 0;
    long mixed = 0;
    while (!done.load()) {
        CoefficientSet out;
        if (published.read(out) == 0) continue;
        if (sameBits(out, sets[0]) || sameBits(out, sets[1])) {
            wholeReads.store(++whole);
        } else {
            ++mixed;
        }
    }
    writer.join();
    EXPECT_EQ(mixed, 0);
    EXPECT_GT(whole, 0);
}

}  // namespace
}  // namespace filter
