// AVX2 twins of the zoomer's span loops: eight pixels at a time, the last
// pixels of a row under a lane mask. Lane k starts at u + k * du (wrapping,
// as k additions do), so every pixel is the plain loop's.
//
// Compiled with -mavx2 and called only when simdLevel is SIMD_AVX2; it uses
// intrinsics and file-local helpers only, so that no AVX2 copy of a shared
// inline function reaches callers without AVX2.
#include "effects/zoomfill_avx2.h"

#if QB_X86_SIMD
#include "render/lanes_avx2.h"

namespace {

// 9.23 coordinates to the index of a texel in a picture 512 wide.
inline __m256i PhaseIndex8(__m256i u, __m256i v)
{
    return _mm256_or_si256(_mm256_srli_epi32(u, 23), _mm256_slli_epi32(_mm256_srli_epi32(v, 23), 9));
}

// Eight bytes of the overlay map by index, one to a lane.
inline __m256i MapBytes8(const uint8_t* map, __m256i index)
{
    alignas(32) uint32_t at[8];
    _mm256_store_si256((__m256i*)at, index);
    return _mm256_setr_epi32(map[at[0]], map[at[1]], map[at[2]], map[at[3]], map[at[4]], map[at[5]], map[at[6]],
                             map[at[7]]);
}

// Every byte of each pixel times its lane's shade (0..255), >> 8.
inline __m256i Shade8(__m256i pixels, __m256i shade)
{
    const __m256i zero = _mm256_setzero_si256();
    // the shade in all four 16-bit lanes of its pixel, in the unpacked pixels' order
    const __m256i twice = _mm256_or_si256(shade, _mm256_slli_epi32(shade, 16));
    const __m256i low = _mm256_mullo_epi16(_mm256_unpacklo_epi8(pixels, zero), _mm256_unpacklo_epi32(twice, twice));
    const __m256i high = _mm256_mullo_epi16(_mm256_unpackhi_epi8(pixels, zero), _mm256_unpackhi_epi32(twice, twice));
    return _mm256_packus_epi16(_mm256_srli_epi16(low, 8), _mm256_srli_epi16(high, 8));
}

template <ZoomerSpanKind kind>
inline __m256i Pixels8(const void* texture, __m256i u, __m256i v, __m256i old)
{
    switch (kind) {
    case ZoomerPhase:
        return Texels8((const uint32_t*)texture, PhaseIndex8(u, v));
    case ZoomerFiltered: {
        const __m256i fraction = _mm256_set1_epi32(0x7FFF);
        return BilinearTexels8<512>((const uint32_t*)texture, PhaseIndex8(u, v),
                                    _mm256_and_si256(_mm256_srli_epi32(u, 8), fraction),
                                    _mm256_and_si256(_mm256_srli_epi32(v, 8), fraction));
    }
    case ZoomerOverlay:
        return Shade8(old, MapBytes8((const uint8_t*)texture, PhaseIndex8(u, v)));
    case ZoomerCloud:
        return Texels8((const uint32_t*)texture,
                       _mm256_or_si256(_mm256_srli_epi32(u, 24), _mm256_slli_epi32(_mm256_srli_epi32(v, 24), 8)));
    default:
        return _mm256_adds_epu8(old, Texels8((const uint32_t*)texture, TexelIndex8(u, v)));
    }
}

template <ZoomerSpanKind kind>
void Span8(const ZoomerSpan& s)
{
    constexpr bool readsOld = kind == ZoomerOverlay || kind == ZoomerSprite;
    uint32_t* out = s.out;
    __m256i u = Ramp8((int32_t)s.u, (int32_t)s.du), v = Ramp8((int32_t)s.v, (int32_t)s.dv);
    const __m256i du = Times8((int32_t)s.du), dv = Times8((int32_t)s.dv);
    const __m256i none = _mm256_setzero_si256();
    int i = 0;
    for (; i + 8 <= s.count; i += 8) {
        const __m256i old = readsOld ? _mm256_loadu_si256((const __m256i*)(out + i)) : none;
        _mm256_storeu_si256((__m256i*)(out + i), Pixels8<kind>(s.texture, u, v, old));
        u = _mm256_add_epi32(u, du);
        v = _mm256_add_epi32(v, dv);
    }
    if (i < s.count) {
        // the last 1 to 7 pixels: lanes past the row neither read nor write the frame
        const __m256i live = FirstLanes(s.count - i);
        const __m256i old = readsOld ? _mm256_maskload_epi32((const int*)(out + i), live) : none;
        _mm256_maskstore_epi32((int*)(out + i), live, Pixels8<kind>(s.texture, u, v, old));
    }
}

}  // namespace

const ZoomerSpanFunction avx2ZoomerSpans[ZoomerSpanKinds] = {
    Span8<ZoomerPhase>, Span8<ZoomerFiltered>, Span8<ZoomerOverlay>, Span8<ZoomerCloud>, Span8<ZoomerSprite>,
};

#endif
