// The bilinear texel blend shared by the zoomer's filtered filler and the
// filtered cube mappers: 15-bit fractions, weights from signed 16 x 16-bit
// products kept high, bytes summed with 14 bits of weight. Four equal texels
// of value c >= 1 come out as c - 1; the fourth byte is 0.
#pragma once
#include <cstdint>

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
