/*
 * Puts counting versions of the heap functions in front of the real allocator for the whole
 * process. Each allocating replacement first asks admit(), which numbers the request and may
 * refuse it, and each releasing one reports to noteRelease(). Both work on the file's global
 * atomics, which AllocationCounter's methods reset, arm and read, so a counter object holds no
 * state of its own. The C functions then go to glibc's internal entry points, the operators to
 * helpers that bypass the counted functions, so that one request counts once.
 */
#include "support/allocation_counter.h"

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVANE_TEST_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
// Nested in its own #if because a preprocessor without __has_feature could not parse the calls.
#define ORVANE_TEST_SANITIZER 1
#endif
#endif

namespace {

// Plain globals of lock-free atomics: usable before main and from any thread, and they never
// allocate themselves.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> frees{0};
std::atomic<long> failAt{-1};
std::atomic<bool> failureReached{false};
// Counting only this thread's calls when set (startOnThisThread).
std::atomic<bool> oneThread{false};
// Read only while oneThread is set, so its initial value never matters.
std::atomic<pthread_t> countedThread{};

// Counts one allocation; false when this one is to fail.
bool admit() {
    // While counting is off no number is used up, so an armed failure waits for start().
    if (!counting.load(std::memory_order_relaxed)) return true;
    if (oneThread.load(std::memory_order_relaxed) &&
        !pthread_equal(countedThread.load(std::memory_order_relaxed), pthread_self())) {
        return true;
    }
    // fetch_add returns the old value, so numbering starts at 0. With failAt at 2 the third
    // request is refused and the count is then 3, as the refused one is included.
    const long number = allocations.fetch_add(1, std::memory_order_relaxed);
    if (number == failAt.load(std::memory_order_relaxed)) {
        failureReached.store(true, std::memory_order_relaxed);
        return false;
    }
    return true;
}

void noteRelease(const void* p) {
    if (oneThread.load(std::memory_order_relaxed) &&
        !pthread_equal(countedThread.load(std::memory_order_relaxed), pthread_self())) {
        return;
    }
    if (p != nullptr && counting.load(std::memory_order_relaxed)) {
        frees.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace

#ifndef ORVANE_TEST_SANITIZER
extern "C" {
// Declared here because calling std::malloc and its kin would lead back into the replacements
// below.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size) noexcept { return admit() ? __libc_malloc(size) : nullptr; }
void* calloc(std::size_t count, std::size_t size) noexcept {
    return admit() ? __libc_calloc(count, size) : nullptr;
}
void* realloc(void* p, std::size_t size) noexcept {
    // A refused realloc returns before the release is noted, since the old block stays valid and
    // still belongs to the caller. Otherwise growing a block counts one allocation and one
    // release, and realloc of null only an allocation.
    if (!admit()) return nullptr;
    noteRelease(p);
    return __libc_realloc(p, size);
}
// The aligned operator new of a plug-in that carries its own C++ runtime calls this.
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    return admit() ? __libc_memalign(alignment, size) : nullptr;
}
void free(void* p) noexcept {
    noteRelease(p);
    __libc_free(p);
}
}

namespace {
// malloc above already counts.
void* rawAllocate(std::size_t size) { return __libc_malloc(size == 0 ? 1 : size); }
// Skips the counting free above; countedDelete() has already noted the release.
void rawFree(void* p) { __libc_free(p); }
}  // namespace
#else
namespace {
// A size of 0 becomes 1 because malloc(0) may return null, which operator new would take for a
// failure.
void* rawAllocate(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }
void rawFree(void* p) { std::free(p); }
}  // namespace
#endif

namespace {

void* countedNew(std::size_t size) {
    if (!admit()) return nullptr;
    return rawAllocate(size);
}

void* countedAlignedNew(std::size_t size, std::align_val_t alignment) {
    if (!admit()) return nullptr;
    void* p = nullptr;
    const std::size_t a = static_cast<std::size_t>(alignment);
    // posix_memalign accepts only multiples of the pointer size, so with 8-byte pointers an
    // alignment of 4 is raised to 8. It is not replaced above, so the request is counted only by
    // admit().
    if (posix_memalign(&p, a < sizeof(void*) ? sizeof(void*) : a, size == 0 ? 1 : size) != 0) {
        return nullptr;
    }
    return p;
}

void countedDelete(void* p) {
    noteRelease(p);
    rawFree(p);
}

}  // namespace

void* operator new(std::size_t size) {
    // Null means either the chosen failure or real exhaustion; both end in bad_alloc, with no
    // new-handler tried.
    if (void* p = countedNew(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = countedNew(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return countedNew(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return countedNew(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* p = countedAlignedNew(size, alignment)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    if (void* p = countedAlignedNew(size, alignment)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return countedAlignedNew(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return countedAlignedNew(size, alignment);
}
// All forms can share one path and ignore size and alignment, because plain and aligned blocks
// alike are released with free.
void operator delete(void* p) noexcept { countedDelete(p); }
void operator delete[](void* p) noexcept { countedDelete(p); }
void operator delete(void* p, std::size_t) noexcept { countedDelete(p); }
void operator delete[](void* p, std::size_t) noexcept { countedDelete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedDelete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedDelete(p); }
void operator delete(void* p, std::align_val_t) noexcept { countedDelete(p); }
void operator delete[](void* p, std::align_val_t) noexcept { countedDelete(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { countedDelete(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { countedDelete(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    countedDelete(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    countedDelete(p);
}

namespace testsupport {

AllocationCounter::~AllocationCounter() { stop(); }

void AllocationCounter::start() {
    // Counting goes off before the reset and on again last, so the fields are changed with
    // counting disabled. failAt is left alone, which lets failAllocation() be called before
    // start().
    counting.store(false, std::memory_order_seq_cst);
    oneThread.store(false, std::memory_order_relaxed);
    allocations.store(0, std::memory_order_relaxed);
    frees.store(0, std::memory_order_relaxed);
    failureReached.store(false, std::memory_order_relaxed);
    counting.store(true, std::memory_order_seq_cst);
}

void AllocationCounter::startOnThisThread() {
    counting.store(false, std::memory_order_seq_cst);
    // The thread is stored before oneThread makes admit() and noteRelease() compare against it.
    countedThread.store(pthread_self(), std::memory_order_relaxed);
    oneThread.store(true, std::memory_order_relaxed);
    allocations.store(0, std::memory_order_relaxed);
    frees.store(0, std::memory_order_relaxed);
    failureReached.store(false, std::memory_order_relaxed);
    counting.store(true, std::memory_order_seq_cst);
}

void AllocationCounter::stop() {
    counting.store(false, std::memory_order_seq_cst);
    // Disarms the failure so that it cannot carry over into the next counter's run; failed() keeps
    // its answer until the next start.
    failAt.store(-1, std::memory_order_relaxed);
}

long AllocationCounter::count() const { return allocations.load(std::memory_order_relaxed); }

long AllocationCounter::releases() const { return frees.load(std::memory_order_relaxed); }

void AllocationCounter::failAllocation(long number) {
    failAt.store(number, std::memory_order_relaxed);
}

bool AllocationCounter::failed() const { return failureReached.load(std::memory_order_relaxed); }

bool countsCLibraryAllocations() {
#ifdef ORVANE_TEST_SANITIZER
    return false;
#else
    return true;
#endif
}

}  // namespace testsupport
