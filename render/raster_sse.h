// SSE2 span loops: four pixels at a time, the texel fetches done one by one.
// Every pixel and depth equals the plain loops in raster.cpp; the remainder of
// a span (fewer than four pixels) is handed to them. In a header so that the
// fillers can inline them into their segment loops.
#pragma once
#include "render/rasterscan.h"

#if QB_X86_SIMD
#include <emmintrin.h>

namespace rastersse {

// The lane state of four pixels: lane k of u, v, su, sv and depth holds start + k * step, and each
// d* field holds four steps, so one add moves every lane on by four pixels. su and sv are filled
// for every mode but stepped only by the dual modes.
struct Lanes4 {
    __m128i u, v, su, sv, depth;
    __m128i du, dv, dsu, dsv, dDepth;
};

// start + (0, 1, 2, 3) * step, wrapping.
inline __m128i Ramp(int32_t start, int32_t step)
{
    // Builds 0, step, 2·step, 3·step without a 32-bit multiply, which SSE2 lacks: `odd` puts step
    // into lanes 1 and 3, `high` puts 2·step into lanes 2 and 3. For start 10 and step 3:
    // (0,3,0,3) + (0,0,6,6) + 10 gives (10,13,16,19), wrapping exactly as repeated 32-bit
    // additions would.
    const __m128i d = _mm_set1_epi32(step);
    const __m128i odd = _mm_and_si128(d, _mm_setr_epi32(0, -1, 0, -1));
    const __m128i high = _mm_and_si128(_mm_add_epi32(d, d), _mm_setr_epi32(0, 0, -1, -1));
    return _mm_add_epi32(_mm_add_epi32(odd, high), _mm_set1_epi32(start));
}

// Four steps as a shift by 2, which wraps just as four additions do.
inline __m128i Times4(int32_t step) { return _mm_slli_epi32(_mm_set1_epi32(step), 2); }

inline void StartLanes4(const Span& s, Lanes4& l)
{
    l.u = Ramp(s.u, s.du);
    l.v = Ramp(s.v, s.dv);
    l.su = Ramp(s.su, s.dsu);
    l.sv = Ramp(s.sv, s.dsv);
    l.depth = Ramp(s.depth, s.dDepth);
    l.du = Times4(s.du);
    l.dv = Times4(s.dv);
    l.dsu = Times4(s.dsu);
    l.dsv = Times4(s.dsv);
    l.dDepth = Times4(s.dDepth);
}

// Bits 16..23 of u become the column and bits 16..23 of v the row of a 256-texel-wide image, so
// coordinates wrap around the texture. For u = 0x00053000 and v = 0x00020000: column 5, row bits
// 0x200, index 0x205 = 517, which is row 2, column 5.
inline __m128i TexelIndex4(__m128i u, __m128i v)
{
    const __m128i low = _mm_and_si128(_mm_srli_epi32(u, 16), _mm_set1_epi32(255));
    const __m128i high = _mm_and_si128(_mm_srli_epi32(v, 8), _mm_set1_epi32(0xFF00));
    return _mm_or_si128(low, high);
}

// SSE2 has no gather, so the four indices come out through two 64-bit moves (lanes 0 and 1 from
// the low half, 2 and 3 from the high half) and the texels are read one at a time.
inline __m128i Gather(const uint32_t* texture, __m128i index)
{
    const uint64_t a = (uint64_t)_mm_cvtsi128_si64(index);
    const uint64_t b = (uint64_t)_mm_cvtsi128_si64(_mm_unpackhi_epi64(index, index));
    return _mm_setr_epi32((int32_t)texture[(uint32_t)a], (int32_t)texture[a >> 32],
                          (int32_t)texture[(uint32_t)b], (int32_t)texture[b >> 32]);
}

// Lanes where new depth > stored depth (unsigned): the pixels left alone.
inline __m128i DepthFails(__m128i newDepth, __m128i stored)
{
    // SSE2 compares only signed numbers; flipping the top bit of both sides maps unsigned order
    // onto signed order. For new 0x80000000 against stored 0x7FFFFFFF the biased values are 0 and
    // -1, so the lane fails. Equal depths pass.
    const __m128i bias = _mm_set1_epi32((int32_t)0x80000000);
    return _mm_cmpgt_epi32(_mm_xor_si128(newDepth, bias), _mm_xor_si128(stored, bias));
}

// A bitwise blend: lanes of `keep` are all ones or all zeros, as DepthFails makes them, and
// all-ones lanes keep the old value.
inline __m128i Select(__m128i keep, __m128i oldValue, __m128i newValue)
{
    return _mm_or_si128(_mm_and_si128(keep, oldValue), _mm_andnot_si128(keep, newValue));
}

// Halves each colour channel: the mask clears the bit that each channel receives from the one
// above it and clears the top byte. The additive modes add this to the texel with saturation.
inline __m128i HalfPixel(__m128i colour)
{
    return _mm_and_si128(_mm_srli_epi32(colour, 1), _mm_set1_epi32(0x7F7F7F));
}

// 16-bit colour lanes of four pixels: pixels 0 and 1 in `low`, 2 and 3 in `high`.
struct ColourLanes4 {
    __m128i low, high, step;
};

// The four pixels' lanes come from stepping the scalar ColourLanes three times, so each lane holds
// exactly the value the plain loop would reach there. The step is four steps cut to 16 bits, which
// wraps just as four 16-bit additions do.
inline ColourLanes4 StartColour4(const Span& s)
{
    const ColourLanes start = StartLanes(s), step = StepLanes(s);
    uint16_t lane[4][4];
    ColourLanes c = start;
    for (int i = 0; i < 4; i++) {
        lane[i][0] = c.blue;
        lane[i][1] = c.green;
        lane[i][2] = c.red;
        lane[i][3] = c.fourth;
        AddLanes(c, step);
    }
    ColourLanes4 out;
    out.low = _mm_setr_epi16((short)lane[0][0], (short)lane[0][1], (short)lane[0][2], (short)lane[0][3],
                             (short)lane[1][0], (short)lane[1][1], (short)lane[1][2], (short)lane[1][3]);
    out.high = _mm_setr_epi16((short)lane[2][0], (short)lane[2][1], (short)lane[2][2], (short)lane[2][3],
                              (short)lane[3][0], (short)lane[3][1], (short)lane[3][2], (short)lane[3][3]);
    const uint16_t b4 = (uint16_t)(step.blue * 4), g4 = (uint16_t)(step.green * 4);
    const uint16_t r4 = (uint16_t)(step.red * 4), x4 = (uint16_t)(step.fourth * 4);
    out.step = _mm_setr_epi16((short)b4, (short)g4, (short)r4, (short)x4, (short)b4, (short)g4, (short)r4, (short)x4);
    return out;
}

// Each lane carries 8.8, so the shift by 8 leaves its integer byte, and the pack narrows the
// 16-bit lanes to the bytes of pixels 0 to 3. The fourth lane becomes each pixel's top byte.
inline __m128i ColourPixels4(const ColourLanes4& c)
{
    return _mm_packus_epi16(_mm_srli_epi16(c.low, 8), _mm_srli_epi16(c.high, 8));
}

inline void StepColour4(ColourLanes4& c)
{
    c.low = _mm_add_epi16(c.low, c.step);
    c.high = _mm_add_epi16(c.high, c.step);
}

// The 16-bit min and max clamp the low half of the integer part as a signed number and force the
// high half to zero. An integer part of 300 gives 255, and -1 gives 0.
inline __m128i ClampedTexel4(__m128i coordinate)
{
    const __m128i c = _mm_srai_epi32(coordinate, 16);
    return _mm_min_epi16(_mm_max_epi16(c, _mm_setzero_si128()), _mm_set1_epi32(255));
}

// Bilinear texels of four pixels.
inline __m128i FilteredTexel4(const uint32_t* texture, __m128i u, __m128i v)
{
    const __m128i index = _mm_add_epi32(ClampedTexel4(u), _mm_slli_epi32(ClampedTexel4(v), 8));
    const __m128i low16 = _mm_set1_epi32(0xFFFF);
    // The fractions are halved to 15 bits, and their complements are 32767 - f, so every weight
    // product fits an unsigned 16-bit multiply.
    const __m128i fu = _mm_srli_epi32(_mm_and_si128(u, low16), 1);
    const __m128i fv = _mm_srli_epi32(_mm_and_si128(v, low16), 1);
    const __m128i full = _mm_set1_epi32(32767);
    const __m128i gu = _mm_sub_epi32(full, fu), gv = _mm_sub_epi32(full, fv);
    // products of values below 2^15: the upper 16 bits come from one 16-bit multiply
    const __m128i w00 = _mm_mulhi_epu16(gu, gv), w01 = _mm_mulhi_epu16(fu, gv);
    const __m128i w10 = _mm_mulhi_epu16(gu, fv), w11 = _mm_mulhi_epu16(fu, fv);
    // Each 32-bit lane pairs the left and right weights in its two halves, so one madd per row
    // gives left·wL + right·wR for a channel. The four weights sum to a little under 2^14, and the
    // shift by 14 brings the sum back to byte range.
    const __m128i weightTop = _mm_or_si128(w00, _mm_slli_epi32(w01, 16));
    const __m128i weightBottom = _mm_or_si128(w10, _mm_slli_epi32(w11, 16));

    // The clamped indices go through memory so that each lane can index the texture as a scalar;
    // +1 is the texel to the right and +256 the one below.
    alignas(16) uint32_t at[4];
    _mm_store_si128((__m128i*)at, index);
    const __m128i t00 = _mm_setr_epi32((int32_t)texture[at[0]], (int32_t)texture[at[1]],
                                       (int32_t)texture[at[2]], (int32_t)texture[at[3]]);
    const __m128i t01 = _mm_setr_epi32((int32_t)texture[at[0] + 1], (int32_t)texture[at[1] + 1],
                                       (int32_t)texture[at[2] + 1], (int32_t)texture[at[3] + 1]);
    const __m128i t10 = _mm_setr_epi32((int32_t)texture[at[0] + 256], (int32_t)texture[at[1] + 256],
                                       (int32_t)texture[at[2] + 256], (int32_t)texture[at[3] + 256]);
    const __m128i t11 = _mm_setr_epi32((int32_t)texture[at[0] + 257], (int32_t)texture[at[1] + 257],
                                       (int32_t)texture[at[2] + 257], (int32_t)texture[at[3] + 257]);

    const __m128i byte = _mm_set1_epi32(255), byteHigh = _mm_set1_epi32(0xFF0000);
    __m128i out = _mm_setzero_si128();
    // channel c: (t00c | t01c << 16) . (w00 | w01 << 16) + (t10c | t11c << 16) . (w10 | w11 << 16)
    {
        // The neighbour's channel is moved into bits 16..23 so that it meets the high half of the
        // weight pair in the madd.
        const __m128i top = _mm_or_si128(_mm_and_si128(t00, byte), _mm_and_si128(_mm_slli_epi32(t01, 16), byteHigh));
        const __m128i bottom = _mm_or_si128(_mm_and_si128(t10, byte), _mm_and_si128(_mm_slli_epi32(t11, 16), byteHigh));
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(top, weightTop), _mm_madd_epi16(bottom, weightBottom));
        out = _mm_and_si128(_mm_srli_epi32(sum, 14), byte);
    }
    {
        const __m128i top = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(t00, 8), byte), _mm_and_si128(_mm_slli_epi32(t01, 8), byteHigh));
        const __m128i bottom = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(t10, 8), byte), _mm_and_si128(_mm_slli_epi32(t11, 8), byteHigh));
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(top, weightTop), _mm_madd_epi16(bottom, weightBottom));
        out = _mm_or_si128(out, _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(sum, 14), byte), 8));
    }
    {
        const __m128i top = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(t00, 16), byte), _mm_and_si128(t01, byteHigh));
        const __m128i bottom = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(t10, 16), byte), _mm_and_si128(t11, byteHigh));
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(top, weightTop), _mm_madd_epi16(bottom, weightBottom));
        out = _mm_or_si128(out, _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(sum, 14), byte), 16));
    }
    return out;
}

// The shared four-pixel loop. `Pixels` makes the four new colours from the
// lanes and the old colours; the remainder goes to the plain loop.
template <SpanMode mode>
inline void SimdSpan(const Span& s)
{
    uint32_t* colour = s.colour;
    uint32_t* depth = DepthOf(colour);
    // The count rounded down to a multiple of four: a span of 11 pixels runs 8 here and hands its
    // last 3 to the plain loop.
    const int whole = s.count & ~3;
    if (whole > 0) {
        Lanes4 l;
        StartLanes4(s, l);
        ColourLanes4 c = {};
        if (mode == SpanLit || mode == SpanGouraud) c = StartColour4(s);
        for (int i = 0; i < whole; i += 4) {
            const __m128i stored = _mm_loadu_si128((const __m128i*)(depth + i));
            const __m128i fails = DepthFails(l.depth, stored);
            // One sign bit per lane; 15 means all four pixels fail the depth test, so neither
            // plane is read or written.
            const int failMask = _mm_movemask_ps(_mm_castsi128_ps(fails));
            if (failMask != 15) {
                const __m128i old = _mm_loadu_si128((const __m128i*)(colour + i));
                __m128i pixels;
                switch (mode) {
                case SpanPlain:
                    pixels = Gather(s.texture, TexelIndex4(l.u, l.v));
                    break;
                case SpanAdditive:
                    pixels = _mm_adds_epu8(Gather(s.texture, TexelIndex4(l.u, l.v)), HalfPixel(old));
                    break;
                case SpanFiltered:
                    pixels = FilteredTexel4(s.texture, l.u, l.v);
                    break;
                case SpanDual:
                case SpanDualAdditive:
                    pixels = _mm_adds_epu8(Gather(s.envTexture, TexelIndex4(l.su, l.sv)),
                                           Gather(s.texture, TexelIndex4(l.u, l.v)));
                    if (mode == SpanDualAdditive) pixels = _mm_adds_epu8(pixels, HalfPixel(old));
                    break;
                case SpanLit:
                    pixels = _mm_adds_epu8(Gather(s.texture, TexelIndex4(l.u, l.v)), ColourPixels4(c));
                    break;
                default:
                    pixels = ColourPixels4(c);
                    break;
                }
                // All four lanes are stored, and failing lanes are rewritten with their own stored
                // values; i + 4 never passes `whole`, so the stores stay inside the span.
                _mm_storeu_si128((__m128i*)(depth + i), Select(fails, stored, l.depth));
                _mm_storeu_si128((__m128i*)(colour + i), Select(fails, old, pixels));
            }
            // The lanes advance whether or not anything was drawn, so lane k stays at start + (i +
            // k) · step.
            l.u = _mm_add_epi32(l.u, l.du);
            l.v = _mm_add_epi32(l.v, l.dv);
            if (mode == SpanDual || mode == SpanDualAdditive) {
                l.su = _mm_add_epi32(l.su, l.dsu);
                l.sv = _mm_add_epi32(l.sv, l.dsv);
            }
            l.depth = _mm_add_epi32(l.depth, l.dDepth);
            if (mode == SpanLit || mode == SpanGouraud) StepColour4(c);
        }
    }
    if (whole < s.count) {
        // The remaining 1 to 3 pixels continue in the plain loop from pixel `whole`, with their
        // own colour pointer and count.
        Span rest = AdvanceSpan(s, whole);
        rest.colour = colour + whole;
        rest.count = s.count - whole;
        scalarSpans[mode](rest);
    }
}

} // namespace rastersse

#endif
