// The AVX2 span loops of the zoomer's fillers (zoomfill_avx2.cpp, built with
// -mavx2). Call them only when the processor has AVX2.
#pragma once
#include "core/simd.h"
#include "effects/zoomspan.h"

#if QB_X86_SIMD
extern const ZoomerSpanFunction avx2ZoomerSpans[ZoomerSpanKinds];
#endif
