// Built with -mavx2 only: no shared inline code here.
#include "effects/crossfade_avx2.h"

#include "core/simd.h"

#if QB_X86_SIMD
#include <immintrin.h>

// Applies the same per-byte formula as the scalar blend. The 256-bit unpacks and the pack both
// work within each 128-bit half, so the pixels come back in their places. The return value is
// count rounded down to a multiple of 8; for example 21 gives 16.
size_t CrossfadePixelsAvx2(uint32_t* destination, const uint32_t* source, size_t count, uint32_t a)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i wa = _mm256_set1_epi16((short)a);
    const __m256i wb = _mm256_set1_epi16((short)(255 - a));
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i d = _mm256_loadu_si256((const __m256i*)(destination + i));
        const __m256i s = _mm256_loadu_si256((const __m256i*)(source + i));
        const __m256i lo = _mm256_srli_epi16(
            _mm256_adds_epu16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), wa),
                              _mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), wb)), 8);
        const __m256i hi = _mm256_srli_epi16(
            _mm256_adds_epu16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), wa),
                              _mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), wb)), 8);
        _mm256_storeu_si256((__m256i*)(destination + i), _mm256_packus_epi16(lo, hi));
    }
    return i;
}

#endif
