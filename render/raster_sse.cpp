// The SSE2 span loop table (the loops live in raster_sse.h).
#include "render/raster_sse.h"

#if defined(QB_RASTER_SSE2)

const SpanFunction simdSpans[SpanModeCount] = {
    rastersse::SimdSpan<SpanPlain>, rastersse::SimdSpan<SpanAdditive>, rastersse::SimdSpan<SpanFiltered>,
    rastersse::SimdSpan<SpanDual>, rastersse::SimdSpan<SpanDualAdditive>, rastersse::SimdSpan<SpanLit>,
    rastersse::SimdSpan<SpanGouraud>,
};

#else

namespace {
template <SpanMode mode>
void PlainLoop(const Span& s) { scalarSpans[mode](s); }
} // namespace

const SpanFunction simdSpans[SpanModeCount] = {
    PlainLoop<SpanPlain>, PlainLoop<SpanAdditive>, PlainLoop<SpanFiltered>, PlainLoop<SpanDual>,
    PlainLoop<SpanDualAdditive>, PlainLoop<SpanLit>, PlainLoop<SpanGouraud>,
};

#endif
