// Internals shared by RealtimeProbe and the watched functions it defines: the list of watched
// functions with the kind of call each one is, and the per-function counts. Includes nothing
// that declares a C library function (see realtime_probe_calls.cpp).
#pragma once

#include <atomic>

// Name and kind of every watched function, in report order.
#define ORVANE_WATCHED_FUNCTIONS                  \
    ORVANE_WATCHED(pthread_mutex_lock, Lock)      \
    ORVANE_WATCHED(pthread_mutex_trylock, Lock)   \
    ORVANE_WATCHED(pthread_mutex_timedlock, Lock) \
    ORVANE_WATCHED(pthread_rwlock_rdlock, Lock)   \
    ORVANE_WATCHED(pthread_rwlock_wrlock, Lock)   \
    ORVANE_WATCHED(pthread_spin_lock, Lock)       \
    ORVANE_WATCHED(sem_wait, Lock)                \
    ORVANE_WATCHED(sem_timedwait, Lock)           \
    ORVANE_WATCHED(sem_trywait, Lock)             \
    ORVANE_WATCHED(pthread_cond_wait, Wait)       \
    ORVANE_WATCHED(pthread_cond_timedwait, Wait)  \
    ORVANE_WATCHED(pthread_once, Wait)            \
    ORVANE_WATCHED(__cxa_guard_acquire, Wait)     \
    ORVANE_WATCHED(sched_yield, Wait)             \
    ORVANE_WATCHED(nanosleep, Wait)               \
    ORVANE_WATCHED(clock_nanosleep, Wait)         \
    ORVANE_WATCHED(usleep, Wait)                  \
    ORVANE_WATCHED(sleep, Wait)                   \
    ORVANE_WATCHED(syscall, SystemCall)           \
    ORVANE_WATCHED(read, SystemCall)              \
    ORVANE_WATCHED(write, SystemCall)             \
    ORVANE_WATCHED(open, SystemCall)              \
    ORVANE_WATCHED(open64, SystemCall)            \
    ORVANE_WATCHED(openat, SystemCall)            \
    ORVANE_WATCHED(close, SystemCall)             \
    ORVANE_WATCHED(mmap, SystemCall)              \
    ORVANE_WATCHED(mmap64, SystemCall)            \
    ORVANE_WATCHED(munmap, SystemCall)            \
    ORVANE_WATCHED(mprotect, SystemCall)          \
    ORVANE_WATCHED(madvise, SystemCall)           \
    ORVANE_WATCHED(ioctl, SystemCall)             \
    ORVANE_WATCHED(poll, SystemCall)              \
    ORVANE_WATCHED(select, SystemCall)            \
    ORVANE_WATCHED(fopen, SystemCall)             \
    ORVANE_WATCHED(fwrite, SystemCall)            \
    ORVANE_WATCHED(fputs, SystemCall)             \
    ORVANE_WATCHED(fflush, SystemCall)            \
    ORVANE_WATCHED(heapAllocation, Heap)          \
    ORVANE_WATCHED(heapRelease, Heap)

namespace testsupport::probe {

enum class Watched {
#define ORVANE_WATCHED(name, kind) name,
    ORVANE_WATCHED_FUNCTIONS
#undef ORVANE_WATCHED
};
#define ORVANE_WATCHED(name, kind) +1
inline constexpr int kWatchedCount = 0 ORVANE_WATCHED_FUNCTIONS;
#undef ORVANE_WATCHED

extern std::atomic<long> calls[kWatchedCount];
extern thread_local bool watching;

// Whether the sanitizer allocator hooks are in place (sanitizer builds only).
bool heapHooksInstalled();

}  // namespace testsupport::probe
