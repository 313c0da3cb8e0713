// The YUV 4:2:0 matrix, and the AVX2 twin of the conversion of a row pair,
// built for AVX2 in its own translation unit; called only when simdLevel is
// SIMD_AVX2. It converts columns [0, x) in whole groups of 16 and returns x;
// the plain loop does the rest.
#pragma once
#include <cstdint>

namespace yuv {
// The matrix with 15 fractional bits: round(coefficient x 219/255 or 224/255 x 2^15).
constexpr int32_t ry = 8414, gy = 16519, by = 3208;
constexpr int32_t ru = -4865, gu = -9528, bu = 14392;
constexpr int32_t rv = 14392, gv = -12061, bv = -2332;
// The scaler rounds twice, to 14-bit intermediates and then to bytes; both in one:
// ((x + 2^19 + 2^8) >> 9 + 32) >> 6 == (x + 2^19 + 2^8 + 2^14) >> 15.
constexpr int32_t lumaOffset = (16 << 15) + (1 << 8) + (1 << 14);
// Chroma of a pixel pair (sums of two): ((x + 2^23 + 2^9) >> 10 + 32) >> 6.
constexpr int32_t chromaOffset = (128 << 16) + (1 << 9) + (1 << 15);
}  // namespace yuv

int YuvRowsAvx2(const uint32_t* upper, const uint32_t* lower, int width, uint8_t* lumaUpper, uint8_t* lumaLower,
                uint8_t* u, uint8_t* v);
