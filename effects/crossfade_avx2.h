// The AVX2 twin of the crossfade blend, built for AVX2 in its own translation
// unit; called only when simdLevel is SIMD_AVX2. Returns the pixels done (whole
// groups of 8); the plain loop does the rest.
#pragma once
#include <cstddef>
#include <cstdint>

size_t CrossfadePixelsAvx2(uint32_t* destination, const uint32_t* source, size_t count, uint32_t a);
