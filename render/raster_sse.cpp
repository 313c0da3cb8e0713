// The span loop tables of each vector level (the SSE2 loops live in
// raster_sse.h, the AVX2 ones in raster_avx2.cpp).
#include "render/raster_sse.h"
#include "render/raster_avx2.h"

#if QB_X86_SIMD

namespace {
const SpanFunction sse2Spans[SpanModeCount] = {
    rastersse::SimdSpan<SpanPlain>, rastersse::SimdSpan<SpanAdditive>, rastersse::SimdSpan<SpanFiltered>,
    rastersse::SimdSpan<SpanDual>, rastersse::SimdSpan<SpanDualAdditive>, rastersse::SimdSpan<SpanLit>,
    rastersse::SimdSpan<SpanGouraud>,
};
} // namespace

const SpanFunction* SpanLoops(SimdLevel level)
{
    if (level == SIMD_AVX2) return avx2Spans;
    if (level == SIMD_SSE2) return sse2Spans;
    return scalarSpans;
}

#else

const SpanFunction* SpanLoops(SimdLevel) { return scalarSpans; }

#endif
