// The AVX2 span loops (raster_avx2.cpp, the one file built with -mavx2).
// Call them only when simdLevel is SIMD_AVX2.
#pragma once
#include "render/rasterscan.h"

#if QB_X86_SIMD
extern const SpanFunction avx2Spans[SpanModeCount];
#endif
