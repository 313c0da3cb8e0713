// The AVX2 twin of the YUV 4:2:0 row pair, built for AVX2 in its own
// translation unit; called only when simdLevel is SIMD_AVX2. Converts columns
// [0, x) in whole groups of 16 and returns x; the plain loop does the rest.
#pragma once
#include <cstdint>

int YuvRowsAvx2(const uint32_t* upper, const uint32_t* lower, int width, uint8_t* lumaUpper, uint8_t* lumaLower,
                uint8_t* u, uint8_t* v);
