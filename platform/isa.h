// The target as the compiler builds it, read from the compiler's predefined macros here and
// nowhere else (but in the files named after one instruction set, which only that set's units
// include). Everything else asks the macros below, which are always defined, to 0 or 1.
//
// The instruction-set family, exactly one of them 1:
//   ORVANE_ISA_ARM64   64-bit ARM
//   ORVANE_ISA_ARMHF   32-bit ARM with hardware doubles in VFP registers
//   ORVANE_ISA_X86_64  x86-64
//   ORVANE_ISA_OTHER   anything else, which builds the plain-double code alone
// What each family builds is said where that code is picked: the filter's run kernels in
// filter/filter_block_kernels.h, the 32-bit ARM code of the fit and of the silence test and
// fill in design/least_squares_armhf.h and plugin/silence_armhf.h.
//
// ORVANE_WIDE_UNIT: 1 where the hot code also comes in a second build for a wider unit than
// the baseline's, which the library picks at load time where the processor has it
// (platform/processor.h): AVX2 on x86-64, and on 32-bit ARM the 32 double registers that come
// with NEON (the baseline, VFPv3-D16, has sixteen). Not with clang, which builds only the
// fuzzing targets, nor under the thread sanitizer, whose runtime is not ready while load-time
// code runs.
//
// ORVANE_WIDE_BUILD: 1 in the units that CMake's list of wide units compiles for that unit
// (with -mavx2 or -mfpu=neon), 0 everywhere else.
//
// [any thread] Macros only: a unit of either build may include this.
#pragma once

#if defined(__aarch64__)
#define ORVANE_ISA_ARM64 1
#define ORVANE_ISA_ARMHF 0
#define ORVANE_ISA_X86_64 0
#elif defined(__arm__) && defined(__ARM_FP) && (__ARM_FP & 8) && !defined(__SOFTFP__)
#define ORVANE_ISA_ARM64 0
#define ORVANE_ISA_ARMHF 1
#define ORVANE_ISA_X86_64 0
#elif defined(__x86_64__)
#define ORVANE_ISA_ARM64 0
#define ORVANE_ISA_ARMHF 0
#define ORVANE_ISA_X86_64 1
#else
#define ORVANE_ISA_ARM64 0
#define ORVANE_ISA_ARMHF 0
#define ORVANE_ISA_X86_64 0
#endif
#define ORVANE_ISA_OTHER (!ORVANE_ISA_ARM64 && !ORVANE_ISA_ARMHF && !ORVANE_ISA_X86_64)

#if defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && \
    (ORVANE_ISA_X86_64 || (ORVANE_ISA_ARMHF && defined(__linux__)))
#define ORVANE_WIDE_UNIT 1
#else
#define ORVANE_WIDE_UNIT 0
#endif

#if ORVANE_WIDE_UNIT && \
    ((ORVANE_ISA_X86_64 && defined(__AVX2__)) || (ORVANE_ISA_ARMHF && defined(__ARM_NEON)))
#define ORVANE_WIDE_BUILD 1
#else
#define ORVANE_WIDE_BUILD 0
#endif
