// A row of one of the zoomer's fillers, as its span loops take it (the plain
// ones in zoomfill.cpp, the AVX2 ones in zoomfill_avx2.cpp).
#pragma once
#include <cstdint>

// One row of a filler: `count` pixels from `out`, texel coordinates (u, v)
// stepping by (du, dv) a pixel. Every vector level's loop of a kind draws the
// plain loop's pixels.
struct ZoomerSpan {
    uint32_t* out;
    int32_t count;
    uint32_t u, v, du, dv;
    const void* texture;
};
enum ZoomerSpanKind { ZoomerPhase, ZoomerFiltered, ZoomerOverlay, ZoomerCloud, ZoomerSprite, ZoomerSpanKinds };
typedef void (*ZoomerSpanFunction)(const ZoomerSpan& span);
