// The watched C library functions of RealtimeProbe, defined in the test executable so that they
// come before the C library's own. Each counts itself for a thread inside a window and forwards
// to the next definition (the sanitizer runtime's interceptor or the C library itself).
//
// This file includes no C library header that declares the functions it defines: on targets
// whose headers rename them (large-file variants), a definition would silently go to the other
// name. The parameter types are spelled out with their ABI-equal builtins instead.
#include "support/realtime_probe_calls.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>

namespace testsupport::probe {

// Zero-initialised, usable before main and from any thread, never allocating.
std::atomic<long> calls[kWatchedCount];
thread_local bool watching = false;

namespace {

inline void note(Watched which) {
    if (watching) calls[static_cast<int>(which)].fetch_add(1, std::memory_order_relaxed);
}

// The next definition of `name`, looked up once. dlsym itself only takes the dynamic loader's
// internal locks, which do not come through these functions.
template <typename Function>
Function next(std::atomic<void*>& slot, const char* name) {
    void* p = slot.load(std::memory_order_acquire);
    if (p == nullptr) {
        p = dlsym(RTLD_NEXT, name);
        slot.store(p, std::memory_order_release);
    }
    return reinterpret_cast<Function>(p);
}

}  // namespace

}  // namespace testsupport::probe

using testsupport::probe::next;
using testsupport::probe::note;
using testsupport::probe::Watched;

// Forwarders: one definition per watched function, same name, same ABI.
#define ORVANE_FORWARD(ret, name, params, args)  \
    extern "C" ret name params {                 \
        static std::atomic<void*> slot{nullptr}; \
        note(Watched::name);                     \
        using Function = ret(*) params;          \
        return next<Function>(slot, #name) args; \
    }

using ssize = std::ptrdiff_t;  // ssize_t on every Linux target
using offset = long;           // off_t without large-file renaming
using Opaque = void;

ORVANE_FORWARD(int, pthread_mutex_lock, (Opaque * m), (m))
ORVANE_FORWARD(int, pthread_mutex_trylock, (Opaque * m), (m))
ORVANE_FORWARD(int, pthread_mutex_timedlock, (Opaque * m, const Opaque* t), (m, t))
ORVANE_FORWARD(int, pthread_rwlock_rdlock, (Opaque * l), (l))
ORVANE_FORWARD(int, pthread_rwlock_wrlock, (Opaque * l), (l))
ORVANE_FORWARD(int, pthread_spin_lock, (Opaque * l), (l))
ORVANE_FORWARD(int, pthread_cond_wait, (Opaque * c, Opaque* m), (c, m))
ORVANE_FORWARD(int, pthread_cond_timedwait, (Opaque * c, Opaque* m, const Opaque* t), (c, m, t))
ORVANE_FORWARD(int, pthread_once, (Opaque * o, void (*f)()), (o, f))
ORVANE_FORWARD(int, sem_wait, (Opaque * s), (s))
ORVANE_FORWARD(int, sem_timedwait, (Opaque * s, const Opaque* t), (s, t))
ORVANE_FORWARD(int, sem_trywait, (Opaque * s), (s))
ORVANE_FORWARD(int, __cxa_guard_acquire, (Opaque * g), (g))
ORVANE_FORWARD(int, sched_yield, (), ())
ORVANE_FORWARD(int, nanosleep, (const Opaque* r, Opaque* rem), (r, rem))
ORVANE_FORWARD(int, clock_nanosleep, (int c, int f, const Opaque* r, Opaque* rem), (c, f, r, rem))
ORVANE_FORWARD(int, usleep, (unsigned u), (u))
ORVANE_FORWARD(unsigned, sleep, (unsigned s), (s))
ORVANE_FORWARD(ssize, read, (int fd, Opaque* b, std::size_t n), (fd, b, n))
ORVANE_FORWARD(ssize, write, (int fd, const Opaque* b, std::size_t n), (fd, b, n))
ORVANE_FORWARD(int, close, (int fd), (fd))
ORVANE_FORWARD(Opaque*, mmap, (Opaque * a, std::size_t n, int p, int f, int fd, offset o),
               (a, n, p, f, fd, o))
ORVANE_FORWARD(Opaque*, mmap64, (Opaque * a, std::size_t n, int p, int f, int fd, long long o),
               (a, n, p, f, fd, o))
ORVANE_FORWARD(int, munmap, (Opaque * a, std::size_t n), (a, n))
ORVANE_FORWARD(int, mprotect, (Opaque * a, std::size_t n, int p), (a, n, p))
ORVANE_FORWARD(int, madvise, (Opaque * a, std::size_t n, int advice), (a, n, advice))
ORVANE_FORWARD(int, poll, (Opaque * fds, unsigned long n, int timeout), (fds, n, timeout))
ORVANE_FORWARD(int, select, (int n, Opaque* r, Opaque* w, Opaque* e, Opaque* t), (n, r, w, e, t))
ORVANE_FORWARD(Opaque*, fopen, (const char* path, const char* mode), (path, mode))
ORVANE_FORWARD(std::size_t, fwrite, (const Opaque* p, std::size_t s, std::size_t n, Opaque* f),
               (p, s, n, f))
ORVANE_FORWARD(int, fputs, (const char* s, Opaque* f), (s, f))
ORVANE_FORWARD(int, fflush, (Opaque * f), (f))

#undef ORVANE_FORWARD

// The variadic ones take their optional arguments as the ABI passes them: whole registers.
extern "C" int open(const char* path, int flags, ...) {
    static std::atomic<void*> slot{nullptr};
    note(Watched::open);
    va_list list;
    va_start(list, flags);
    const unsigned mode = va_arg(list, unsigned);
    va_end(list);
    return next<int (*)(const char*, int, ...)>(slot, "open")(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
    static std::atomic<void*> slot{nullptr};
    note(Watched::open64);
    va_list list;
    va_start(list, flags);
    const unsigned mode = va_arg(list, unsigned);
    va_end(list);
    return next<int (*)(const char*, int, ...)>(slot, "open64")(path, flags, mode);
}

extern "C" int openat(int dir, const char* path, int flags, ...) {
    static std::atomic<void*> slot{nullptr};
    note(Watched::openat);
    va_list list;
    va_start(list, flags);
    const unsigned mode = va_arg(list, unsigned);
    va_end(list);
    return next<int (*)(int, const char*, int, ...)>(slot, "openat")(dir, path, flags, mode);
}

extern "C" int ioctl(int fd, unsigned long request, ...) {
    static std::atomic<void*> slot{nullptr};
    note(Watched::ioctl);
    va_list list;
    va_start(list, request);
    void* argument = va_arg(list, void*);
    va_end(list);
    return next<int (*)(int, unsigned long, ...)>(slot, "ioctl")(fd, request, argument);
}

// A raw system call takes at most six register-sized arguments.
extern "C" long syscall(long number, ...) {
    static std::atomic<void*> slot{nullptr};
    note(Watched::syscall);
    va_list list;
    va_start(list, number);
    long a[6];
    for (long& v : a) v = va_arg(list, long);
    va_end(list);
    return next<long (*)(long, ...)>(slot, "syscall")(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVANE_PROBE_HEAP_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVANE_PROBE_HEAP_HOOKS 1
#endif
#endif

#ifdef ORVANE_PROBE_HEAP_HOOKS
// The sanitizer runtimes own malloc and cannot have it replaced, but they call these hooks from
// inside their allocator for every allocation and release, operator new and delete included.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*,
                                                                            std::size_t),
                                                         void (*freeHook)(const volatile void*));

namespace {
void heapAllocated(const volatile void*, std::size_t) { note(Watched::heapAllocation); }
void heapReleased(const volatile void* p) {
    if (p != nullptr) note(Watched::heapRelease);
}
const bool hooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(heapAllocated, heapReleased) != 0;
}  // namespace

bool testsupport::probe::heapHooksInstalled() { return hooksInstalled; }
#else
bool testsupport::probe::heapHooksInstalled() { return false; }
#endif
