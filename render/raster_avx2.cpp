// AVX2 span loops: eight pixels at a time, texels gathered, the last pixels of
// a span under a lane mask. Twins of the plain loops in raster.cpp: lane k
// starts at start + k * step (wrapping, as k additions do) and every pixel
// and depth is the plain loop's.
//
// This file alone is compiled with -mavx2 and is called only when simdLevel
// is SIMD_AVX2. It uses intrinsics and its own local helpers only: an inline
// function from a shared header, compiled here, could leave an AVX2 copy that
// the linker hands to callers on processors without AVX2.
#include "render/raster_avx2.h"

#if QB_X86_SIMD
#include <immintrin.h>

namespace {

// Lanes of 32-bit values: pixel k of the eight in lane k.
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

inline __m256i TexelIndex8(__m256i u, __m256i v)
{
    const __m256i low = _mm256_and_si256(_mm256_srli_epi32(u, 16), _mm256_set1_epi32(255));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(v, 8), _mm256_set1_epi32(0xFF00));
    return _mm256_or_si256(low, high);
}

inline __m256i Texels8(const uint32_t* texture, __m256i index)
{
    return _mm256_i32gather_epi32((const int*)texture, index, 4);
}

// Lanes where new depth <= stored depth (unsigned): the pixels drawn.
inline __m256i DepthPasses(__m256i newDepth, __m256i stored)
{
    return _mm256_cmpeq_epi32(_mm256_max_epu32(newDepth, stored), stored);
}

inline __m256i HalfPixel8(__m256i colour)
{
    return _mm256_and_si256(_mm256_srli_epi32(colour, 1), _mm256_set1_epi32(0x7F7F7F));
}

// Filtered mode: integer part as a signed 16-bit number clamped to 0..255.
inline __m256i ClampedTexel8(__m256i coordinate)
{
    const __m256i c = _mm256_srai_epi32(coordinate, 16);
    return _mm256_min_epi16(_mm256_max_epi16(c, _mm256_setzero_si256()), _mm256_set1_epi32(255));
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

// Bilinear texels of eight pixels: neighbours by linear index (+1, +256,
// +257), weights the upper 16 bits of products of 15-bit fractions.
inline __m256i FilteredTexels8(const uint32_t* texture, __m256i u, __m256i v)
{
    const __m256i index = _mm256_add_epi32(ClampedTexel8(u), _mm256_slli_epi32(ClampedTexel8(v), 8));
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const __m256i fu = _mm256_srli_epi32(_mm256_and_si256(u, low16), 1);
    const __m256i fv = _mm256_srli_epi32(_mm256_and_si256(v, low16), 1);
    const __m256i full = _mm256_set1_epi32(32767);
    const __m256i gu = _mm256_sub_epi32(full, fu), gv = _mm256_sub_epi32(full, fv);
    // values below 2^15 in the low halves: one 16-bit multiply gives the upper 16 bits
    const __m256i w00 = _mm256_mulhi_epu16(gu, gv), w01 = _mm256_mulhi_epu16(fu, gv);
    const __m256i w10 = _mm256_mulhi_epu16(gu, fv), w11 = _mm256_mulhi_epu16(fu, fv);
    const __m256i weightTop = _mm256_or_si256(w00, _mm256_slli_epi32(w01, 16));
    const __m256i weightBottom = _mm256_or_si256(w10, _mm256_slli_epi32(w11, 16));
    const __m256i t00 = Texels8(texture, index), t01 = Texels8(texture + 1, index);
    const __m256i t10 = Texels8(texture + 256, index), t11 = Texels8(texture + 257, index);
    const __m256i blue = BlendChannel8<0>(t00, t01, t10, t11, weightTop, weightBottom);
    const __m256i green = BlendChannel8<8>(t00, t01, t10, t11, weightTop, weightBottom);
    const __m256i red = BlendChannel8<16>(t00, t01, t10, t11, weightTop, weightBottom);
    return _mm256_or_si256(_mm256_or_si256(blue, _mm256_slli_epi32(green, 8)), _mm256_slli_epi32(red, 16));
}

// 16-bit colour lanes (blue, green, red, upper half of red) of eight pixels:
// pixels 0, 1, 4, 5 in `low` and 2, 3, 6, 7 in `high`, the order in which the
// pack of the two gives pixels 0 to 7.
struct ColourLanes8 {
    __m256i low, high, step;
};

inline ColourLanes8 StartColour8(const Span& s)
{
    const uint32_t red = (uint32_t)s.red, dRed = (uint32_t)s.dRed;
    const short b = (short)s.blue, g = (short)s.green, r = (short)red, x = (short)(red >> 16);
    const short db = (short)s.dBlue, dg = (short)s.dGreen, dr = (short)dRed, dx = (short)(dRed >> 16);
    const __m256i start = _mm256_setr_epi16(b, g, r, x, b, g, r, x, b, g, r, x, b, g, r, x);
    const __m256i step = _mm256_setr_epi16(db, dg, dr, dx, db, dg, dr, dx, db, dg, dr, dx, db, dg, dr, dx);
    const __m256i kLow = _mm256_setr_epi16(0, 0, 0, 0, 1, 1, 1, 1, 4, 4, 4, 4, 5, 5, 5, 5);
    const __m256i kHigh = _mm256_setr_epi16(2, 2, 2, 2, 3, 3, 3, 3, 6, 6, 6, 6, 7, 7, 7, 7);
    ColourLanes8 c;
    c.low = _mm256_add_epi16(start, _mm256_mullo_epi16(step, kLow));
    c.high = _mm256_add_epi16(start, _mm256_mullo_epi16(step, kHigh));
    c.step = _mm256_slli_epi16(step, 3);
    return c;
}

inline __m256i ColourPixels8(const ColourLanes8& c)
{
    return _mm256_packus_epi16(_mm256_srli_epi16(c.low, 8), _mm256_srli_epi16(c.high, 8));
}

template <SpanMode mode>
inline __m256i Pixels8(const Span& s, __m256i u, __m256i v, __m256i su, __m256i sv, const ColourLanes8& c,
                       __m256i old)
{
    switch (mode) {
    case SpanPlain:
        return Texels8(s.texture, TexelIndex8(u, v));
    case SpanAdditive:
        return _mm256_adds_epu8(Texels8(s.texture, TexelIndex8(u, v)), HalfPixel8(old));
    case SpanFiltered:
        return FilteredTexels8(s.texture, u, v);
    case SpanDual:
    case SpanDualAdditive: {
        const __m256i pixels = _mm256_adds_epu8(Texels8(s.envTexture, TexelIndex8(su, sv)),
                                                Texels8(s.texture, TexelIndex8(u, v)));
        return mode == SpanDualAdditive ? _mm256_adds_epu8(pixels, HalfPixel8(old)) : pixels;
    }
    case SpanLit:
        return _mm256_adds_epu8(Texels8(s.texture, TexelIndex8(u, v)), ColourPixels8(c));
    default:
        return ColourPixels8(c);
    }
}

template <SpanMode mode>
void Span8(const Span& s)
{
    constexpr bool dual = mode == SpanDual || mode == SpanDualAdditive;
    constexpr bool coloured = mode == SpanLit || mode == SpanGouraud;
    uint32_t* colour = s.colour;
    uint32_t* depth = colour + frame.depthOffset / 4;
    __m256i u = Ramp8(s.u, s.du), v = Ramp8(s.v, s.dv), z = Ramp8(s.depth, s.dDepth);
    const __m256i du = Times8(s.du), dv = Times8(s.dv), dz = Times8(s.dDepth);
    __m256i su = _mm256_setzero_si256(), sv = su, dsu = su, dsv = su;
    if (dual) {
        su = Ramp8(s.su, s.dsu);
        sv = Ramp8(s.sv, s.dsv);
        dsu = Times8(s.dsu);
        dsv = Times8(s.dsv);
    }
    ColourLanes8 c = {};
    if (coloured) c = StartColour8(s);
    int i = 0;
    for (; i + 8 <= s.count; i += 8) {
        const __m256i stored = _mm256_loadu_si256((const __m256i*)(depth + i));
        const __m256i passes = DepthPasses(z, stored);
        if (!_mm256_testz_si256(passes, passes)) {
            const __m256i old = _mm256_loadu_si256((const __m256i*)(colour + i));
            const __m256i pixels = Pixels8<mode>(s, u, v, su, sv, c, old);
            _mm256_storeu_si256((__m256i*)(depth + i), _mm256_blendv_epi8(stored, z, passes));
            _mm256_storeu_si256((__m256i*)(colour + i), _mm256_blendv_epi8(old, pixels, passes));
        }
        u = _mm256_add_epi32(u, du);
        v = _mm256_add_epi32(v, dv);
        z = _mm256_add_epi32(z, dz);
        if (dual) {
            su = _mm256_add_epi32(su, dsu);
            sv = _mm256_add_epi32(sv, dsv);
        }
        if (coloured) {
            c.low = _mm256_add_epi16(c.low, c.step);
            c.high = _mm256_add_epi16(c.high, c.step);
        }
    }
    if (i < s.count) {
        // the last 1 to 7 pixels: lanes past the span neither read nor write
        const __m256i live = FirstLanes(s.count - i);
        const __m256i stored = _mm256_maskload_epi32((const int*)(depth + i), live);
        const __m256i passes = _mm256_and_si256(live, DepthPasses(z, stored));
        if (!_mm256_testz_si256(passes, passes)) {
            const __m256i old = _mm256_maskload_epi32((const int*)(colour + i), live);
            const __m256i pixels = Pixels8<mode>(s, u, v, su, sv, c, old);
            _mm256_maskstore_epi32((int*)(depth + i), passes, z);
            _mm256_maskstore_epi32((int*)(colour + i), passes, pixels);
        }
    }
}

} // namespace

const SpanFunction avx2Spans[SpanModeCount] = {
    Span8<SpanPlain>, Span8<SpanAdditive>, Span8<SpanFiltered>, Span8<SpanDual>,
    Span8<SpanDualAdditive>, Span8<SpanLit>, Span8<SpanGouraud>,
};

#endif
