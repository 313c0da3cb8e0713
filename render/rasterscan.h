// Span loops of the polygon fillers: one span (or perspective segment) of n
// pixels with start values and per-pixel steps. 32-bit wrapping additions;
// depth test new <= stored (unsigned), depth stored before the colour.
// Colours are 8.8 in 16-bit lanes: the byte written is a lane's upper byte,
// and the fourth lane carries the upper 16 bits of the red value and step.
#pragma once
#include <cstdint>
#include "core/frame.h"
#include "core/simd.h"
#if QB_X86_SIMD
#include <emmintrin.h>
#endif

enum SpanMode {
    SpanPlain, SpanAdditive, SpanFiltered, SpanDual, SpanDualAdditive, SpanLit, SpanGouraud,
    SpanModeCount
};

struct Span {
    uint32_t* colour;       // first pixel; its depth lies frame.depthOffset bytes on
    int count;
    const uint32_t* texture;
    const uint32_t* envTexture;
    int32_t u, du, v, dv;
    int32_t su, dsu, sv, dsv;
    int32_t depth, dDepth;
    int32_t red, dRed, green, dGreen, blue, dBlue;
};

typedef void (*SpanFunction)(const Span& span);

// The plain C++ loops, the reference for the vector ones.
extern const SpanFunction scalarSpans[SpanModeCount];
// The loops of a vector level, identical to the plain ones in every pixel and
// depth (the plain ones for a level this build or processor lacks). The
// fillers take the loops of simdLevel, span by span.
const SpanFunction* SpanLoops(SimdLevel level);

// The start values of a span moved on by `pixels` pixels (colour lanes kept
// as 16-bit lanes); `colour` and `count` are left to the caller.
Span AdvanceSpan(const Span& span, int pixels);

// ---- Per-pixel arithmetic shared by both sets of loops ----

inline uint32_t* DepthOf(uint32_t* colour) { return colour + frame.depthOffset / 4; }

// Saturating byte add of two pixels.
inline uint32_t AddBytesSaturatedPlain(uint32_t a, uint32_t b)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t sum = ((a >> shift) & 255) + ((b >> shift) & 255);
        out |= (sum > 255 ? 255u : sum) << shift;
    }
    return out;
}

inline uint32_t AddBytesSaturated(uint32_t a, uint32_t b)
{
#if QB_X86_SIMD
    return (uint32_t)_mm_cvtsi128_si32(_mm_adds_epu8(_mm_cvtsi32_si128((int)a), _mm_cvtsi32_si128((int)b)));
#else
    return AddBytesSaturatedPlain(a, b);
#endif
}

// Wrapped 8.16 coordinates to a texel index of a 256 x 256 image.
inline uint32_t TexelIndex(uint32_t u, uint32_t v)
{
    return ((u >> 16) & 255) | ((v >> 8) & 0xFF00);
}

// Filtered mode: the integer part as a signed 16-bit number clamped to 0..255.
inline int32_t ClampedTexel(uint32_t coordinate)
{
    const int32_t c = (int16_t)(uint16_t)(coordinate >> 16);
    return c < 0 ? 0 : c > 255 ? 255 : c;
}

// Bilinear texel: neighbours by linear index (+1, +256, +257), weights the
// upper 16 bits of products of 15-bit fractions; fourth byte 0.
inline uint32_t FilteredTexel(const uint32_t* texture, uint32_t u, uint32_t v)
{
    const uint32_t i = (uint32_t)ClampedTexel(u) + 256 * (uint32_t)ClampedTexel(v);
    const uint32_t fu = (u & 0xFFFF) >> 1, fv = (v & 0xFFFF) >> 1;
    const uint32_t gu = 32767 - fu, gv = 32767 - fv;
    const uint32_t w00 = (gu * gv) >> 16, w01 = (fu * gv) >> 16;
    const uint32_t w10 = (gu * fv) >> 16, w11 = (fu * fv) >> 16;
    const uint32_t t00 = texture[i], t01 = texture[i + 1], t10 = texture[i + 256], t11 = texture[i + 257];
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t sum = ((t00 >> shift) & 255) * w00 + ((t01 >> shift) & 255) * w01
                           + ((t10 >> shift) & 255) * w10 + ((t11 >> shift) & 255) * w11;
        out |= ((sum >> 14) & 255) << shift;
    }
    return out;
}

// Colour lanes: blue, green, red and the upper half of red, 16 bits each.
struct ColourLanes {
    uint16_t blue, green, red, fourth;
};

inline ColourLanes StartLanes(const Span& s)
{
    return { (uint16_t)s.blue, (uint16_t)s.green, (uint16_t)s.red, (uint16_t)((uint32_t)s.red >> 16) };
}

inline ColourLanes StepLanes(const Span& s)
{
    return { (uint16_t)s.dBlue, (uint16_t)s.dGreen, (uint16_t)s.dRed, (uint16_t)((uint32_t)s.dRed >> 16) };
}

inline uint32_t LanePixel(const ColourLanes& c)
{
    return (uint32_t)(c.blue >> 8) | ((uint32_t)(c.green >> 8) << 8) | ((uint32_t)(c.red >> 8) << 16)
         | ((uint32_t)(c.fourth >> 8) << 24);
}

inline void AddLanes(ColourLanes& c, const ColourLanes& d)
{
    c.blue = (uint16_t)(c.blue + d.blue);
    c.green = (uint16_t)(c.green + d.green);
    c.red = (uint16_t)(c.red + d.red);
    c.fourth = (uint16_t)(c.fourth + d.fourth);
}
