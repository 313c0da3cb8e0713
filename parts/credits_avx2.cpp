// Built with -mavx2 only: no shared inline code here.
#include "parts/credits_avx2.h"

#include "core/simd.h"

#if QB_X86_SIMD
#include <immintrin.h>

namespace {

// Bytes of p times bytes of w, each kept high: 8 pixels.
inline __m256i ScaledBytes(__m256i p, __m256i w)
{
    // The same per-byte arithmetic as the scalar WipePixel. The unpacks and the pack each work
    // within 128-bit halves, so the pixels come back in their original order.
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(p, zero), _mm256_unpacklo_epi8(w, zero)), 8);
    const __m256i hi = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(p, zero), _mm256_unpackhi_epi8(w, zero)), 8);
    return _mm256_packus_epi16(lo, hi);
}

}  // namespace

// Stops before the last count % 8 pixels and returns where it stopped. The outgoing weight is
// masked to the low three bytes, as in the scalar version.
size_t WipePixelsAvx2(uint32_t* out, const uint32_t* a, const uint32_t* b, const uint32_t* mask, size_t count)
{
    const __m256i low24 = _mm256_set1_epi32(0x00FFFFFF);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i e = _mm256_loadu_si256((const __m256i*)(mask + i));
        const __m256i in = ScaledBytes(_mm256_loadu_si256((const __m256i*)(a + i)), e);
        const __m256i old = ScaledBytes(_mm256_loadu_si256((const __m256i*)(b + i)), _mm256_andnot_si256(e, low24));
        _mm256_storeu_si256((__m256i*)(out + i), _mm256_add_epi32(in, old));
    }
    return i;
}

#endif
