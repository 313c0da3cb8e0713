// Built with -mavx2 only: no shared inline code here. The arithmetic is the
// plain loop's: 15-bit weights, 32-bit sums, one rounding offset, one shift.
#include "video/yuv_avx2.h"

#include "core/simd.h"

#if QB_X86_SIMD
#include <immintrin.h>

namespace {

using namespace yuv;

// Per 128-bit half: sums of the 32-bit lane pairs of a and b (a0 + a1, a2 + a3, b0 + b1, b2 + b3).
inline __m256i PairSums(__m256i a, __m256i b)
{
    const __m256 fa = _mm256_castsi256_ps(a), fb = _mm256_castsi256_ps(b);
    return _mm256_add_epi32(_mm256_castps_si256(_mm256_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0))),
                            _mm256_castps_si256(_mm256_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1))));
}

// Luma of 8 pixels as 8 32-bit lanes, in pixel order.
inline __m256i Luma8(__m256i pixels)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i weights = _mm256_setr_epi16(by, gy, ry, 0, by, gy, ry, 0, by, gy, ry, 0, by, gy, ry, 0);
    const __m256i sums = PairSums(_mm256_madd_epi16(_mm256_unpacklo_epi8(pixels, zero), weights),
                                  _mm256_madd_epi16(_mm256_unpackhi_epi8(pixels, zero), weights));
    return _mm256_srai_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(lumaOffset)), 15);
}

// Byte sums of the pixel pairs of 8 pixels in 16-bit lanes: pairs (0, 1) and
// (2, 3) in the low half, (4, 5) and (6, 7) in the high one.
inline __m256i PairBytes(__m256i pixels)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = _mm256_unpacklo_epi8(pixels, zero), hi = _mm256_unpackhi_epi8(pixels, zero);
    return _mm256_unpacklo_epi64(_mm256_add_epi16(lo, _mm256_srli_si256(lo, 8)),
                                 _mm256_add_epi16(hi, _mm256_srli_si256(hi, 8)));
}

// Chroma of the 8 pairs of 16 pixels, in pair order.
inline __m256i Chroma8(__m256i pairs0, __m256i pairs1, __m256i weights)
{
    const __m256i sums = PairSums(_mm256_madd_epi16(pairs0, weights), _mm256_madd_epi16(pairs1, weights));
    // Lanes hold pairs 0, 1, 4, 5 | 2, 3, 6, 7.
    const __m256i ordered = _mm256_permutevar8x32_epi32(sums, _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
    return _mm256_srai_epi32(_mm256_add_epi32(ordered, _mm256_set1_epi32(chromaOffset)), 16);
}

// Sixteen 32-bit values (all in 0..255) to 16 bytes in order.
inline __m128i Bytes16(__m256i a, __m256i b)
{
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
    return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

// Eight 32-bit values to 8 bytes in order.
inline __m128i Bytes8(__m256i a)
{
    const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
    return _mm_packus_epi16(words, words);
}

}  // namespace

int YuvRowsAvx2(const uint32_t* upper, const uint32_t* lower, int width, uint8_t* lumaUpper, uint8_t* lumaLower,
                uint8_t* u, uint8_t* v)
{
    const __m256i uWeights = _mm256_setr_epi16(bu, gu, ru, 0, bu, gu, ru, 0, bu, gu, ru, 0, bu, gu, ru, 0);
    const __m256i vWeights = _mm256_setr_epi16(bv, gv, rv, 0, bv, gv, rv, 0, bv, gv, rv, 0, bv, gv, rv, 0);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i a0 = _mm256_loadu_si256((const __m256i*)(upper + x));
        const __m256i a1 = _mm256_loadu_si256((const __m256i*)(upper + x + 8));
        const __m256i b0 = _mm256_loadu_si256((const __m256i*)(lower + x));
        const __m256i b1 = _mm256_loadu_si256((const __m256i*)(lower + x + 8));
        _mm_storeu_si128((__m128i*)(lumaUpper + x), Bytes16(Luma8(a0), Luma8(a1)));
        _mm_storeu_si128((__m128i*)(lumaLower + x), Bytes16(Luma8(b0), Luma8(b1)));
        const __m256i pairs0 = PairBytes(b0), pairs1 = PairBytes(b1);
        _mm_storel_epi64((__m128i*)(u + x / 2), Bytes8(Chroma8(pairs0, pairs1, uWeights)));
        _mm_storel_epi64((__m128i*)(v + x / 2), Bytes8(Chroma8(pairs0, pairs1, vWeights)));
    }
    return x;
}

#endif
