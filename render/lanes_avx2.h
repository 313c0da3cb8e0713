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

// Wrapped 8.16 coordinates to texel indices of a 256 x 256 image.
inline __m256i TexelIndex8(__m256i u, __m256i v)
{
    const __m256i low = _mm256_and_si256(_mm256_srli_epi32(u, 16), _mm256_set1_epi32(255));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(v, 8), _mm256_set1_epi32(0xFF00));
    return _mm256_or_si256(low, high);
}

// Eight texels by index. Loaded one by one: on the processor measured (an AMD
// Zen 3) vpgatherdd was no faster, and slower in most fillers.
inline __m256i Texels8(const uint32_t* texture, __m256i index)
{
    alignas(32) uint32_t at[8];
    _mm256_store_si256((__m256i*)at, index);
    const __m128i low = _mm_setr_epi32((int)texture[at[0]], (int)texture[at[1]], (int)texture[at[2]], (int)texture[at[3]]);
    const __m128i high = _mm_setr_epi32((int)texture[at[4]], (int)texture[at[5]], (int)texture[at[6]], (int)texture[at[7]]);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// One channel of the bilinear blend: texel bytes at `shift` paired with their
// weights in 16-bit halves, two multiply-adds, >> 14, the low byte.
template <int shift>
inline __m256i BlendChannel8(__m256i t00, __m256i t01, __m256i t10, __m256i t11, __m256i weightTop,
                             __m256i weightBottom)
{
    const __m256i byte = _mm256_set1_epi32(255);
    const __m256i top = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(t00, shift), byte),
                                        _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(t01, shift), byte), 16));
    const __m256i bottom = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(t10, shift), byte),
                                           _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(t11, shift), byte), 16));
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(top, weightTop), _mm256_madd_epi16(bottom, weightBottom));
    return _mm256_and_si256(_mm256_srli_epi32(sum, 14), byte);
}

// The bilinear blend of eight pixels (fourth byte 0): the texel at `index`
// with its right, lower and lower-right neighbours in an image `rowTexels`
// wide; fu and fv are 15-bit fractions, the weights the upper 16 bits of
// their products.
template <int rowTexels>
inline __m256i BilinearTexels8(const uint32_t* texture, __m256i index, __m256i fu, __m256i fv)
{
    const __m256i full = _mm256_set1_epi32(32767);
    const __m256i gu = _mm256_sub_epi32(full, fu), gv = _mm256_sub_epi32(full, fv);
    // values below 2^15 in the low halves: one 16-bit multiply gives the upper 16 bits
    const __m256i w00 = _mm256_mulhi_epu16(gu, gv), w01 = _mm256_mulhi_epu16(fu, gv);
    const __m256i w10 = _mm256_mulhi_epu16(gu, fv), w11 = _mm256_mulhi_epu16(fu, fv);
    const __m256i weightTop = _mm256_or_si256(w00, _mm256_slli_epi32(w01, 16));
    const __m256i weightBottom = _mm256_or_si256(w10, _mm256_slli_epi32(w11, 16));
    const __m256i t00 = Texels8(texture, index), t01 = Texels8(texture + 1, index);
    const __m256i t10 = Texels8(texture + rowTexels, index), t11 = Texels8(texture + rowTexels + 1, index);
    const __m256i blue = BlendChannel8<0>(t00, t01, t10, t11, weightTop, weightBottom);
    const __m256i green = BlendChannel8<8>(t00, t01, t10, t11, weightTop, weightBottom);
    const __m256i red = BlendChannel8<16>(t00, t01, t10, t11, weightTop, weightBottom);
    return _mm256_or_si256(_mm256_or_si256(blue, _mm256_slli_epi32(green, 8)), _mm256_slli_epi32(red, 16));
}

} // namespace
