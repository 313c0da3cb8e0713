// The AVX2 twin of the sky box's span runs, in its own translation unit built
// for AVX2; called only when simdLevel is SIMD_AVX2.
#pragma once
#include <cstdint>

// Pixels k = 0, 1, ... of a run at 16.16 texel coordinates u + k du, v + k dv
// (wrapping modulo 2^32): bilinear texels of a 512 x 512 picture that repeats
// (`wrap`), or nearest or bilinear ones of a 256 x 256 picture clamped to its
// edges, exactly as the plain fetchers give them. Does whole groups of 8 and
// returns the pixels done (none for nearest texels of a repeating picture).
int CubeRunAvx2(const uint32_t* texels, bool filtered, bool wrap, uint32_t* out, int count, int32_t u, int32_t v,
                int32_t du, int32_t dv);
