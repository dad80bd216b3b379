// What a plug-in binary carries so that it loads on glibc 2.17 and later, the C library of older
// systems still common on ARM boards, although it is built against a newer one.
//
// The C++ runtime is linked in statically, and Debian 12's copy was compiled against glibc 2.36:
// its guards for function-local statics, its exception classes and its strings read glibc's
// __libc_single_threaded flag (new in glibc 2.32) to skip atomic operations while a process has
// only one thread. Defining the flag here, hidden, binds those reads to this copy instead of the
// C library's, so the binary needs no GLIBC_2.32 symbol.
//
// Why this is safe: the runtime only reads the flag. glibc sets its own to 1 only while the
// process is single-threaded and clears it for good when a second thread starts. Ours is always
// 0, "other threads may exist", which is already true in every host (it runs an audio thread
// beside its user interface). The runtime then takes the path it takes in any multi-threaded
// process: atomic reference counts and the full guard protocol for statics. That is correct
// whatever the number of threads; at worst it costs a few atomic operations that a one-thread
// process could have skipped.
//
// The unwinder is the other user of a newer glibc (_dl_find_object, 2.35). It is not linked in:
// the binary takes it from the system's libgcc_s.so.1, which matches the C library it runs on.

extern "C" {
__attribute__((visibility("hidden"))) char __libc_single_threaded = 0;
}
