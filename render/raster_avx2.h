// The AVX2 span loops (raster_avx2.cpp, the one file built with -mavx2).
// Call them only when simdLevel is SIMD_AVX2.
#pragma once
#include "render/rasterscan.h"

#if QB_X86_SIMD
extern const SpanFunction avx2Spans[SpanModeCount];
// Several spans in one call (the segments of a perspective span), in order.
typedef void (*SpanRunsFunction)(const Span* spans, int count);
extern const SpanRunsFunction avx2SpanRuns[SpanModeCount];
#endif
