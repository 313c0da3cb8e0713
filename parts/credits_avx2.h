// The AVX2 twin of the credits' wipe row, built for AVX2 in its own
// translation unit; called only when simdLevel is SIMD_AVX2. Returns the
// pixels done (whole groups of 8); the plain loop does the rest.
#pragma once
#include <cstddef>
#include <cstdint>

size_t WipePixelsAvx2(uint32_t* out, const uint32_t* a, const uint32_t* b, const uint32_t* mask, size_t count);
