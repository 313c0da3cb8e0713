// AVX2 receiver span loop: eight pixels at a time, the twin of the plain loop
// in shadow.cpp (ReceiverIntensity, then ModulatePixelPlain). Built with
// -mavx2 alone and called only when simdLevel is SIMD_AVX2; intrinsics and
// local helpers only, so that no AVX2 copy of a shared inline function exists.
#include "render/shadow.h"

#include "core/frame.h"
#include "core/simd.h"

#if QB_X86_SIMD
#include "render/lanes_avx2.h"

namespace {

// The four map texels of each pixel as one word: T00, T01, T10, T11 from the
// low byte up (two 16-bit reads; the map's spare row and bytes cover them).
inline __m256i MapWords8(const uint8_t* map, __m256i u, __m256i v)
{
    const __m256i low = _mm256_and_si256(_mm256_srli_epi32(u, 16), _mm256_set1_epi32(255));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(v, 8), _mm256_set1_epi32(0xFF00));
    alignas(32) uint32_t at[8];
    _mm256_store_si256((__m256i*)at, _mm256_or_si256(low, high));
    auto word = [map](uint32_t i) {
        return (int)((uint32_t)map[i] | (uint32_t)map[i + 1] << 8 | (uint32_t)map[i + 256] << 16 |
                     (uint32_t)map[i + 257] << 24);
    };
    const __m128i first = _mm_setr_epi32(word(at[0]), word(at[1]), word(at[2]), word(at[3]));
    const __m128i second = _mm_setr_epi32(word(at[4]), word(at[5]), word(at[6]), word(at[7]));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
}

// Bilinear intensity: weights the upper 16 bits of products of 15-bit
// fractions, texel pairs and weight pairs in 16-bit halves, >> 14.
inline __m256i Bilinear8(__m256i words, __m256i u, __m256i v)
{
    const __m256i low16 = _mm256_set1_epi32(0xFFFF), full = _mm256_set1_epi32(32767);
    const __m256i fu = _mm256_srli_epi32(_mm256_and_si256(u, low16), 1);
    const __m256i fv = _mm256_srli_epi32(_mm256_and_si256(v, low16), 1);
    const __m256i gu = _mm256_sub_epi32(full, fu), gv = _mm256_sub_epi32(full, fv);
    const __m256i weightTop = _mm256_or_si256(_mm256_mulhi_epu16(gu, gv), _mm256_slli_epi32(_mm256_mulhi_epu16(fu, gv), 16));
    const __m256i weightBottom =
        _mm256_or_si256(_mm256_mulhi_epu16(gu, fv), _mm256_slli_epi32(_mm256_mulhi_epu16(fu, fv), 16));
    const __m256i byte = _mm256_set1_epi32(255), byteHigh = _mm256_set1_epi32(0xFF0000);
    const __m256i top = _mm256_or_si256(_mm256_and_si256(words, byte), _mm256_and_si256(_mm256_slli_epi32(words, 8), byteHigh));
    const __m256i bottom =
        _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(words, 16), byte), _mm256_and_si256(_mm256_srli_epi32(words, 8), byteHigh));
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(top, weightTop), _mm256_madd_epi16(bottom, weightBottom));
    return _mm256_srli_epi32(sum, 14);
}

// Each byte c of the eight pixels becomes min(255, (c * I) >> 7), I <= 32767:
// c * I < 2^23, so its bits 7 to 22 are (low product >> 7) | (high << 9).
inline __m256i Modulate8(__m256i pixels, __m256i intensity)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i twice = _mm256_or_si256(intensity, _mm256_slli_epi32(intensity, 16));
    // bytes as 16-bit lanes: pixels 0, 1, 4, 5 and 2, 3, 6, 7, with their intensities
    const __m256i low = _mm256_unpacklo_epi8(pixels, zero), high = _mm256_unpackhi_epi8(pixels, zero);
    const __m256i lowI = _mm256_unpacklo_epi32(twice, twice), highI = _mm256_unpackhi_epi32(twice, twice);
    const __m256i max = _mm256_set1_epi16(255);
    const __m256i scaledLow = _mm256_min_epu16(
        _mm256_or_si256(_mm256_srli_epi16(_mm256_mullo_epi16(low, lowI), 7), _mm256_slli_epi16(_mm256_mulhi_epu16(low, lowI), 9)), max);
    const __m256i scaledHigh = _mm256_min_epu16(
        _mm256_or_si256(_mm256_srli_epi16(_mm256_mullo_epi16(high, highI), 7), _mm256_slli_epi16(_mm256_mulhi_epu16(high, highI), 9)), max);
    return _mm256_packus_epi16(scaledLow, scaledHigh);
}

} // namespace

void ReceiverPixelsAvx2(const ReceiverSpan& s, uint32_t litMarker, uint32_t litIntensity)
{
    uint32_t* colour = s.colour;
    const uint32_t* depth = colour + frame.depthOffset / 4;
    __m256i u = Ramp8(s.u, s.du), v = Ramp8(s.v, s.dv), z = Ramp8((int32_t)s.depth, (int32_t)s.dDepth);
    const __m256i du = Times8(s.du), dv = Times8(s.dv), dz = Times8((int32_t)s.dDepth);
    const __m256i bias = _mm256_set1_epi32(32768), neutral = _mm256_set1_epi32((int)0x80808080u);
    const __m256i marker = _mm256_set1_epi32((int)litMarker), lit = _mm256_set1_epi32((int)litIntensity);
    for (int i = 0; i < s.count; i += 8) {
        // the last 1 to 7 pixels under a lane mask: lanes past the span neither read nor write
        const bool whole = s.count - i >= 8;
        const __m256i live = whole ? _mm256_set1_epi32(-1) : FirstLanes(s.count - i);
        const __m256i stored = whole ? _mm256_loadu_si256((const __m256i*)(depth + i))
                                     : _mm256_maskload_epi32((const int*)(depth + i), live);
        // biased test: pass where the stored surface is at most 2 units nearer
        const __m256i biased = _mm256_sub_epi32(z, bias);
        __m256i passes = _mm256_and_si256(live, NotAbove(biased, stored));
        if (!_mm256_testz_si256(passes, passes)) {
            const __m256i words = MapWords8(s.map, u, v);
            passes = _mm256_andnot_si256(_mm256_cmpeq_epi32(words, neutral), passes);
            if (!_mm256_testz_si256(passes, passes)) {
                const __m256i intensity = _mm256_blendv_epi8(Bilinear8(words, u, v), lit, _mm256_cmpeq_epi32(words, marker));
                if (whole) {
                    const __m256i old = _mm256_loadu_si256((const __m256i*)(colour + i));
                    _mm256_storeu_si256((__m256i*)(colour + i), _mm256_blendv_epi8(old, Modulate8(old, intensity), passes));
                } else {
                    const __m256i old = _mm256_maskload_epi32((const int*)(colour + i), live);
                    _mm256_maskstore_epi32((int*)(colour + i), passes, Modulate8(old, intensity));
                }
            }
        }
        u = _mm256_add_epi32(u, du);
        v = _mm256_add_epi32(v, dv);
        z = _mm256_add_epi32(z, dz);
    }
}

#endif
