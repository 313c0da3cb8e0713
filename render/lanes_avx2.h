// Lane helpers shared by the AVX2 files (the *_avx2.cpp built with -mavx2).
// Include it from those files only: its functions are AVX2 code, kept
// file-local so that no copy of them reaches a caller without AVX2.
#pragma once
#include <immintrin.h>
#include <cstdint>

namespace {

// start + k * step in lane k (wrapping, as k additions do).
inline __m256i Ramp8(int32_t start, int32_t step)
{
    const __m256i k = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    return _mm256_add_epi32(_mm256_set1_epi32(start), _mm256_mullo_epi32(_mm256_set1_epi32(step), k));
}

inline __m256i Times8(int32_t step) { return _mm256_slli_epi32(_mm256_set1_epi32(step), 3); }

// Lanes k < count (count 1..7): the pixels of a span's last, short group.
inline __m256i FirstLanes(int count)
{
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// Lanes where a <= b, unsigned.
inline __m256i NotAbove(__m256i a, __m256i b) { return _mm256_cmpeq_epi32(_mm256_max_epu32(a, b), b); }

} // namespace
