// The zoomer's own span fillers: pictures 512 texels wide (nearest and
// bilinear), the 8-bit shadow overlay, and the 256 x 256 cloud texture. One
// scan converter without depth, shared by all four.
#pragma once
#include <cstdint>
#include "core/simd.h"
#include "effects/zoomspan.h"
#include "render/polygon.h"

// Texel coordinate scales (u, v) of the 512-wide fillers and of the cloud filler.
constexpr float phaseScaleU = 4278190080.0f;    // 0x4F7F0000
constexpr float phaseScaleV = 2506752000.0f;    // 0x4F156A00
constexpr float cloudScale = 4261478400.0f;     // 0x4F7E0100
constexpr int phaseRowTexels = 512;

// Whatever a 512-wide filler is given must stay readable for this many texels
// (or bytes, for the overlay) from its start: the 9-bit row and column fields
// reach index 511 + 511 * 512, and the bilinear filler reads 513 beyond that.
constexpr uint32_t phaseReachTexels = 512 * 512 + 513;

// Scan state of the current polygon. Edge x values are 16.16; the start edge
// carries u and v in the filler's texel format (9.23 or 8.24).
struct ZoomerScan {
    Vertex* first;
    Vertex* last;
    Vertex* top;
    Vertex* bottom;
    Vertex* endVertex;
    int32_t endRows;
    int32_t endX, endStep;
    Vertex* startVertex;
    int32_t startRows;
    int32_t startX, startStep;
    uint32_t startU, uStep, startV, vStep;
    uint32_t dudx, dvdx;
    intptr_t rowOffset;             // bytes from the destination's start
    int32_t rounded;                // sprite rules: edges and gradients rounded, no sub-pixel start
};
// The calling thread's scan state (each thread has its own: tall polygons are shared).
ZoomerScan& ZoomerScanState();

void DrawPhasePolygon(RasterPolygon* polygon);
void DrawFilteredPhasePolygon(RasterPolygon* polygon);
void DrawOverlayPolygon(RasterPolygon* polygon);
void DrawCloudPolygon(RasterPolygon* polygon, uint32_t* destination);
void ZoomerEdgeStep();
// The flares' additive sprites on the same scan converter: 8.16 texel
// coordinates repeating every 256 texels, edge and gradient values rounded,
// the gradient factor 65536, no sub-pixel start; every byte, the fourth
// included, is added with saturation.
void DrawSpriteSpans(RasterPolygon* polygon);

// The bilinear blend of the texel at t with its right, lower and lower-right
// neighbours (t[1], t[512], t[513]) in packed 16-bit lanes; BilinearBlend is
// its scalar reference.
uint32_t BilinearBlendPacked(const Texel* t, int32_t fu, int32_t fv);

// The loops of a level (the plain ones for a level this build or processor
// lacks); the fillers take those of simdLevel.
const ZoomerSpanFunction* ZoomerSpanLoops(SimdLevel level);
