// Which vector lanes the pixel loops use. Every level draws exactly the same
// pixels: the plain loops are the reference, and each SSE2 or AVX2 loop is a
// twin of its plain loop, chosen at run time.
//
// The level is the widest the processor has, unless QB_SIMD=avx2|sse2|plain
// asks for a narrower one (for tests and comparisons). A build for another
// processor (the web build) has only the plain loops: QB_X86_SIMD is 0 there
// and no x86 intrinsics header may be included. QB_NO_SIMD (the CMake option
// QB_PLAIN_ONLY) makes an x86 build of the plain loops alone, as the web runs.
#pragma once

#if defined(__x86_64__) && defined(__SSE2__) && !defined(QB_NO_SIMD)
#define QB_X86_SIMD 1
#else
#define QB_X86_SIMD 0
#endif

enum SimdLevel { SIMD_PLAIN = 0, SIMD_SSE2 = 1, SIMD_AVX2 = 2 };

// The level in use. Set before main from the processor and QB_SIMD.
extern SimdLevel simdLevel;

// The widest level this processor and this build can run.
SimdLevel BestSimdLevel();
// Sets the level, never above BestSimdLevel(); returns the level now in use.
SimdLevel SetSimdLevel(SimdLevel level);
// "plain", "sse2" or "avx2".
const char* SimdLevelName(SimdLevel level);
// QB_SIMD's value when it was set and not understood (or asked for more than
// the processor has), else nullptr: for one line in the start-up log.
const char* SimdRequestProblem();
