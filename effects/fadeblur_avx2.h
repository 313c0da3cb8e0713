// The AVX2 twins of the fade and wide blur loops, in their own translation
// unit built for AVX2; called only when simdLevel is SIMD_AVX2. Each does the
// whole groups it can and returns where the caller's plain loop takes over.
#pragma once
#include <cstddef>
#include <cstdint>

size_t FadePixelsAvx2(uint32_t* pixels, size_t count, uint32_t m);
// Vertical sums of one row (see VerticalScalar) over whole groups of 4 pixels.
int WideBlurVerticalAvx2(const uint32_t* above, const uint32_t* below, const uint32_t* leaving, uint16_t* columns,
                         uint16_t* row, int width, int end);
// The box totals across one row, the centre added, divided (see AcrossScalar),
// over whole groups of 4 pixels. `row` points at column 0 of the padded sums.
int WideBlurAcrossAvx2(const uint16_t* row, const uint32_t* centre, uint32_t* out, int width, int radius, int end,
                       int n, int weights, float reciprocal);
