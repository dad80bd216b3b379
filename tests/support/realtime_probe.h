// Watches one thread for calls that have no place on an audio thread: taking a lock or waiting
// on one, sleeping, and system calls (I/O, memory mapping, raw syscalls). Linking this file
// into a test binary defines the C library functions listed below in the executable, which
// every call from the plug-in (and from the C++ runtime) then reaches first; each one counts
// itself when the calling thread is inside an open window and forwards to the real function
// found with dlsym(RTLD_NEXT). Calls from other threads and outside a window are not counted.
//
//     RealtimeProbe probe;
//     probe.open();
//     e->processReplacing(e, in, out, 256);
//     probe.close();
//     EXPECT_EQ(probe.total(), 0) << probe.report();
//
// Watched: pthread_mutex_lock/trylock/timedlock, pthread_rwlock_rdlock/wrlock,
// pthread_spin_lock, pthread_cond_wait/timedwait, pthread_once, sem_wait/timedwait/trywait,
// __cxa_guard_acquire (a first-time static initialisation), sched_yield, nanosleep,
// clock_nanosleep, usleep, sleep, syscall, read, write, open, open64, openat, close, mmap,
// mmap64, munmap, mprotect, madvise, ioctl, poll, select, fopen, fwrite, fputs, fflush, and in
// sanitizer builds (where malloc cannot be replaced) every heap allocation and release, seen
// through the sanitizer's allocator hooks. clock_gettime is not watched: it is
// answered in user space (vDSO) and never blocks.
//
// Functions the C library calls internally (for example malloc's own locks) are not seen: the
// probe proves what the plug-in and the C++ runtime call, which is what the audio path controls.
#pragma once

#include <string>

namespace testsupport {

enum class RealtimeCall {
    Lock,        // a mutex, read-write lock, spin lock or semaphore taken (also trylock)
    Wait,        // a condition variable, a sleep or yield, a one-time initialisation
    SystemCall,  // I/O, memory mapping, raw syscall
    Heap,        // sanitizer builds only: malloc, calloc, realloc, free, operator new and delete
    kCount,
};

class RealtimeProbe {
  public:
    RealtimeProbe() = default;
    ~RealtimeProbe();  // closes a window left open
    RealtimeProbe(const RealtimeProbe&) = delete;
    RealtimeProbe& operator=(const RealtimeProbe&) = delete;

    // Resets every count and starts counting the calling thread's calls.
    void open();
    // Stops counting; the counts keep their values.
    void close();

    long count(RealtimeCall kind) const;
    long total() const;
    // The name of every watched function called in the window, with its count ("write x2").
    std::string report() const;
};

// Whether heap calls are counted by the probe itself (sanitizer builds; the AllocationCounter
// sees them in the others).
bool probeCountsHeap();

}  // namespace testsupport
