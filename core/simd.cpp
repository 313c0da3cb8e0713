/*
 * Sets simdLevel during static initialisation to the widest level the processor and build allow,
 * or to the narrower one named by QB_SIMD; an unknown or too-wide name keeps the widest and is
 * kept for SimdRequestProblem.
 */
#include "core/simd.h"

#include <cstdlib>
#include <cstring>

namespace {

// Constant-initialised, so it is null before simdLevel's initialiser can set it.
const char* requestProblem = nullptr;

SimdLevel InitialSimdLevel()
{
    const SimdLevel best = BestSimdLevel();
    const char* asked = std::getenv("QB_SIMD");
    if (!asked || !*asked) return best;
    SimdLevel level;
    if (!std::strcmp(asked, "plain")) level = SIMD_PLAIN;
    else if (!std::strcmp(asked, "sse2")) level = SIMD_SSE2;
    else if (!std::strcmp(asked, "avx2")) level = SIMD_AVX2;
    else {
        requestProblem = asked;
        return best;
    }
    // Levels are ordered by width, so avx2 asked of an SSE2-only processor is refused and
    // SIMD_SSE2 is used.
    if (level > best) {
        requestProblem = asked;
        return best;
    }
    return level;
}

} // namespace

SimdLevel simdLevel = InitialSimdLevel();

SimdLevel BestSimdLevel()
{
#if QB_X86_SIMD
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? SIMD_AVX2 : SIMD_SSE2;
#else
    return SIMD_PLAIN;
#endif
}

SimdLevel SetSimdLevel(SimdLevel level)
{
    const SimdLevel best = BestSimdLevel();
    simdLevel = level > best ? best : level;
    return simdLevel;
}

const char* SimdLevelName(SimdLevel level)
{
    switch (level) {
    case SIMD_AVX2: return "avx2";
    case SIMD_SSE2: return "sse2";
    default: return "plain";
    }
}

const char* SimdRequestProblem()
{
    return requestProblem;
}
