// The bilinear texel blend shared by the zoomer's filtered filler and the
// filtered cube mappers: 15-bit fractions, weights from signed 16 x 16-bit
// products kept high, bytes summed with 14 bits of weight. Four equal texels
// of value c >= 1 come out as c - 1; the fourth byte is 0.
#pragma once
#include <cstdint>

#include "core/simd.h"

#if QB_X86_SIMD
#include <emmintrin.h>
#endif

inline uint32_t BilinearBlend(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11,
                              int32_t fu, int32_t fv)
{
    const int32_t w00 = ((32767 - fv) * (32767 - fu)) >> 16;
    const int32_t w10 = ((32767 - fv) * fu) >> 16;
    const int32_t w01 = (fv * (32767 - fu)) >> 16;
    const int32_t w11 = (fv * fu) >> 16;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int32_t sum = (int32_t)((t00 >> shift) & 0xFF) * w00 + (int32_t)((t10 >> shift) & 0xFF) * w10 +
                            (int32_t)((t01 >> shift) & 0xFF) * w01 + (int32_t)((t11 >> shift) & 0xFF) * w11;
        out |= (uint32_t)((sum >> 14) & 0xFF) << shift;
    }
    return out;
}

#if QB_X86_SIMD
// The same in packed 16-bit lanes: t00 and t10 from `upper`, t01 and t11 from
// `lower` (each two texels side by side).
inline uint32_t BilinearBlendLanes(const uint32_t* upper, const uint32_t* lower, int32_t fu, int32_t fv)
{
    const __m128i zero = _mm_setzero_si128();
    // Weights as signed 16 x 16-bit products kept high: w00, w10, w01, w11.
    const int16_t gu = (int16_t)(32767 - fu), gv = (int16_t)(32767 - fv);
    const __m128i weights = _mm_mulhi_epi16(_mm_setr_epi16(gv, gv, (int16_t)fv, (int16_t)fv, 0, 0, 0, 0),
                                            _mm_setr_epi16(gu, (int16_t)fu, gu, (int16_t)fu, 0, 0, 0, 0));
    // Per row: lanes (left, right) pairs of each byte, multiplied and summed in 32 bits.
    const __m128i upperWeights = _mm_shuffle_epi32(weights, 0x00);       // w00 w10 repeated
    const __m128i lowerWeights = _mm_shuffle_epi32(weights, 0x55);       // w01 w11 repeated
    const __m128i up = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)upper), zero);
    const __m128i low = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)lower), zero);
    const __m128i upperPairs = _mm_unpacklo_epi16(up, _mm_srli_si128(up, 8));
    const __m128i lowerPairs = _mm_unpacklo_epi16(low, _mm_srli_si128(low, 8));
    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(upperPairs, upperWeights),
                                      _mm_madd_epi16(lowerPairs, lowerWeights));
    const __m128i bytes = _mm_srli_epi32(sum, 14);
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(bytes, zero), zero);
    return (uint32_t)_mm_cvtsi128_si32(packed) & 0x00FFFFFFu;
}
#endif

// t00 and t10 from `upper`, t01 and t11 from `lower`: in lanes or plain, as
// the caller chose once for its whole polygon.
template <bool Lanes>
inline uint32_t BilinearBlendAt(const uint32_t* upper, const uint32_t* lower, int32_t fu, int32_t fv)
{
#if QB_X86_SIMD
    if constexpr (Lanes) return BilinearBlendLanes(upper, lower, fu, fv);
#endif
    return BilinearBlend(upper[0], upper[1], lower[0], lower[1], fu, fv);
}
