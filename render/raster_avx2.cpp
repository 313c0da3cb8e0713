// AVX2 span loops: eight pixels at a time, the last pixels of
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
#include "render/lanes_avx2.h"

namespace {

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

// Bilinear texels of eight pixels: integer parts clamped to the image, the
// 15-bit fractions the lower 16 bits of u and v halved.
inline __m256i FilteredTexels8(const uint32_t* texture, __m256i u, __m256i v)
{
    const __m256i index = _mm256_add_epi32(ClampedTexel8(u), _mm256_slli_epi32(ClampedTexel8(v), 8));
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    return BilinearTexels8<256>(texture, index, _mm256_srli_epi32(_mm256_and_si256(u, low16), 1),
                                _mm256_srli_epi32(_mm256_and_si256(v, low16), 1));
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
[[gnu::always_inline]] inline void Span8(const Span& s)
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
        const __m256i passes = NotAbove(z, stored);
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
        const __m256i passes = _mm256_and_si256(live, NotAbove(z, stored));
        if (!_mm256_testz_si256(passes, passes)) {
            const __m256i old = _mm256_maskload_epi32((const int*)(colour + i), live);
            const __m256i pixels = Pixels8<mode>(s, u, v, su, sv, c, old);
            _mm256_maskstore_epi32((int*)(depth + i), passes, z);
            _mm256_maskstore_epi32((int*)(colour + i), passes, pixels);
        }
    }
}

template <SpanMode mode>
void OneSpan(const Span& s)
{
    Span8<mode>(s);
}

template <SpanMode mode>
void Spans(const Span* spans, int count)
{
    for (int i = 0; i < count; i++) Span8<mode>(spans[i]);
}

} // namespace

const SpanFunction avx2Spans[SpanModeCount] = {
    OneSpan<SpanPlain>, OneSpan<SpanAdditive>, OneSpan<SpanFiltered>, OneSpan<SpanDual>,
    OneSpan<SpanDualAdditive>, OneSpan<SpanLit>, OneSpan<SpanGouraud>,
};

const SpanRunsFunction avx2SpanRuns[SpanModeCount] = {
    Spans<SpanPlain>, Spans<SpanAdditive>, Spans<SpanFiltered>, Spans<SpanDual>,
    Spans<SpanDualAdditive>, Spans<SpanLit>, Spans<SpanGouraud>,
};

#endif
