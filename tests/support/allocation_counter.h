// Counts heap allocations made anywhere in the test process while counting is on, and can make
// a chosen allocation fail. Linking this file into a test binary replaces the global operator
// new and delete (all forms) and, except in sanitizer builds (which bring their own malloc),
// malloc, calloc, realloc, aligned_alloc and free, which then forward to glibc's __libc_*
// functions. Counting is off unless started, so the rest of the test binary is unaffected.
//
//     AllocationCounter counter;
//     counter.start();
//     ... code that must not allocate ...
//     counter.stop();
//     EXPECT_EQ(counter.count(), 0);
//
// In sanitizer builds only operator new is seen, not direct malloc/calloc/realloc calls.
// Counts are process-wide (every thread); only one counter may run at a time.
#pragma once

namespace testsupport {

class AllocationCounter {
  public:
    AllocationCounter() = default;
    ~AllocationCounter();  // stops counting and failing
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Resets both counts to 0 and starts counting.
    void start();
    // The same, counting only the calling thread's calls: for an audio thread while another
    // thread, which may allocate, works beside it.
    void startOnThisThread();
    // Stops counting (and failing); the counts keep their values.
    void stop();
    // Allocations (operator new, malloc, calloc, realloc, aligned_alloc) since start().
    long count() const;
    // Releases (operator delete, free of a non-null pointer, realloc) since start().
    long releases() const;
    // Makes the allocation with this 0-based number since start() fail: operator new throws
    // std::bad_alloc (nothrow forms return null), the C functions return null. Every
    // later allocation succeeds. A negative number fails none (the default).
    void failAllocation(long number);
    // True when the allocation chosen by failAllocation() was reached and failed.
    bool failed() const;
};

// Whether malloc and friends are counted too (false in sanitizer builds).
bool countsCLibraryAllocations();

}  // namespace testsupport
