// The zoomer's span fillers. Texel coordinates are unsigned fixed point that
// wraps freely; the 512-wide fillers rely on their caller keeping
// `phaseReachTexels` readable after every picture (the zoomer's blocks end in
// a zero spare area that large), so no texel read ever leaves the block.
#include "effects/zoomfill.h"

#include "core/fixedpoint.h"
#include "core/frame.h"
#include "core/simd.h"
#include "effects/bilinear.h"
#include "effects/zoomfill_avx2.h"
#include "render/raster.h"
#include "render/rasterscan.h"

#if QB_X86_SIMD
#include <emmintrin.h>
#endif

namespace {
// Each thread walks a shared polygon with its own copy.
thread_local ZoomerScan zoomerScan;
}  // namespace

ZoomerScan& ZoomerScanState() { return zoomerScan; }

namespace {

Vertex* NextVertex(Vertex* v) { return v == zoomerScan.last ? zoomerScan.first : v + 1; }
Vertex* PreviousVertex(Vertex* v) { return v == zoomerScan.first ? zoomerScan.last : v - 1; }

// Edge and gradient values become integers by truncation, or by rounding for sprites.
int32_t EdgeInt(double value) { return zoomerScan.rounded ? RoundToInt32(value) : TruncToInt32(value); }

// Walks the end edge backward until an edge with rows; 0 once it meets the bottom.
int ZoomerEndEdge()
{
    for (;;) {
        Vertex* c = zoomerScan.endVertex;
        if (c == zoomerScan.bottom) return 0;
        Vertex* p = PreviousVertex(c);
        zoomerScan.endRows = p->pixelY - c->pixelY;
        const double dy = (double)p->screenY - (double)c->screenY;
        if (dy > 0.0001) {
            const double slope = ((double)p->screenX - (double)c->screenX) / dy;
            zoomerScan.endStep = EdgeInt(slope);
            zoomerScan.endX = EdgeInt(((double)c->pixelY - (double)c->screenY) * slope + (double)c->screenX);
        }
        zoomerScan.endVertex = p;
        if (zoomerScan.endRows > 0) return 1;
    }
}

// Walks the start edge forward until an edge with rows; 0 once it meets the bottom.
int ZoomerStartEdge()
{
    do {
        if (zoomerScan.startVertex == zoomerScan.bottom) return 0;
        ZoomerEdgeStep();
    } while (zoomerScan.startRows <= 0);
    return 1;
}

// Per-pixel gradients from the first vertex triple (0, j, k) that is not
// collinear on screen; 0 when every triple is (the polygon has no area).
int ZoomerGradients(const RasterPolygon* polygon)
{
    const Vertex* v = polygon->vertices;
    const double x0 = v[0].screenX, y0 = v[0].screenY, u0 = v[0].u, v0 = v[0].v;
    for (int j = 1; j < polygon->vertexCount; ++j) {
        for (int k = j + 1; k < polygon->vertexCount; ++k) {
            const double x1 = v[j].screenX, y1 = v[j].screenY, x2 = v[k].screenX, y2 = v[k].screenY;
            const double d = (x0 - x2) * (y1 - y2) - (x1 - x2) * (y0 - y2);
            if (d == 0.0) continue;
            const double scale = (zoomerScan.rounded ? 65536.0 : 65535.0) / d;
            const double u1 = v[j].u, u2 = v[k].u, v1 = v[j].v, v2 = v[k].v;
            zoomerScan.dudx = (uint32_t)EdgeInt(scale * ((u0 - u2) * (y1 - y2) - (u1 - u2) * (y0 - y2)));
            zoomerScan.dvdx = (uint32_t)EdgeInt(scale * ((v0 - v2) * (y1 - y2) - (v1 - v2) * (y0 - y2)));
            return 1;
        }
    }
    return 0;
}

// Vertices the clippers can produce lie inside the frame; anything else (a
// broken scene) is refused before it could address memory outside it.
int ZoomerPolygonFits(const RasterPolygon* polygon)
{
    if (polygon->vertexCount < 3 || polygon->vertexCount > maxPolygonVertices) return 0;
    // Other frame sizes clip half a pixel past the right side to draw the last column.
    const double right = (double)(frame.frameWidth + (DefaultFrameSize() ? 0 : 1)) * 65536.0;
    for (int i = 0; i < polygon->vertexCount; ++i) {
        const Vertex& v = polygon->vertices[i];
        if (v.pixelY < 1 || v.pixelY > frame.frameHeight + 1) return 0;
        if (!(v.screenX >= 0.0f && (double)v.screenX <= right)) return 0;
    }
    return 1;
}

// The rows of the polygon set up in zoomerScan, each by `loop`; draws frame rows first..last - 1.
void ZoomerRows(uint8_t* destination, ZoomerSpanFunction loop, const void* texture, int32_t first, int32_t last)
{
    const uint32_t dudx = zoomerScan.dudx, dvdx = zoomerScan.dvdx;
    const int32_t su = (int16_t)(uint16_t)(dudx >> 16);
    const int32_t sv = (int16_t)(uint16_t)(dvdx >> 16);

    for (;;) {
        int32_t xs = zoomerScan.startX >> 16;
        int32_t xe = zoomerScan.endX >> 16;
        const intptr_t row = zoomerScan.rowOffset / frame.frameStride;
        if (row >= last) return;
        if (xe - xs > 0 && row >= first && row < frame.frameHeight) {
            uint32_t u = zoomerScan.startU, v = zoomerScan.startV;
            if (!zoomerScan.rounded) {      // sub-pixel start
                const int32_t f = ((-(zoomerScan.startX & 0xFFFF)) >> 1) + 0x7FFF;
                u += (uint32_t)(2 * f * su);
                v += (uint32_t)(2 * f * sv);
            }
            if (xs < 0) {
                u += (uint32_t)-xs * dudx;
                v += (uint32_t)-xs * dvdx;
                xs = 0;
            }
            if (xe > frame.frameWidth) xe = frame.frameWidth;
            loop({(uint32_t*)(destination + zoomerScan.rowOffset) + xs, xe - xs, u, v, dudx, dvdx, texture});
        }
        zoomerScan.rowOffset += frame.frameStride;

        if (--zoomerScan.endRows > 0) zoomerScan.endX += zoomerScan.endStep;
        else if (!ZoomerEndEdge()) return;

        if (--zoomerScan.startRows > 0) {
            zoomerScan.startX += zoomerScan.startStep;
            zoomerScan.startU += zoomerScan.uStep;
            zoomerScan.startV += zoomerScan.vStep;
        } else if (!ZoomerStartEdge()) {
            return;
        }
    }
}

// The scan converter shared by the four fillers and the sprites; the span
// loop of `kind` at simdLevel draws the rows. Texel coordinates are (u + offset) x scale.
void ScanZoomerPolygon(RasterPolygon* polygon, uint8_t* destination, float scaleU, float scaleV, double offset,
                       ZoomerSpanKind kind)
{
    if (!ZoomerPolygonFits(polygon)) return;
    Vertex* vertices = polygon->vertices;
    zoomerScan.first = vertices;
    zoomerScan.last = vertices + polygon->vertexCount - 1;

    Vertex* top = vertices;
    Vertex* bottom = vertices;
    for (Vertex* v = vertices + 1; v <= zoomerScan.last; ++v) {
        if (v->pixelY < top->pixelY) top = v;
        else if (v->pixelY > bottom->pixelY) bottom = v;
    }
    if (top == bottom) return;
    zoomerScan.top = top;
    zoomerScan.bottom = bottom;

    // A flat first edge on either side starts from the top vertex, unmoving.
    zoomerScan.endVertex = top;
    zoomerScan.endX = EdgeInt(top->screenX);
    zoomerScan.endStep = 0;
    if (!ZoomerEndEdge()) return;

    zoomerScan.rowOffset = (intptr_t)(top->pixelY - 1) * frame.frameStride;

    for (Vertex* v = vertices; v <= zoomerScan.last; ++v) {
        v->u = (float)(((double)v->u + offset) * (double)scaleU);
        v->v = (float)(((double)v->v + offset) * (double)scaleV);
    }

    zoomerScan.startVertex = top;
    zoomerScan.startX = EdgeInt(top->screenX);
    zoomerScan.startU = (uint32_t)EdgeInt(top->u);
    zoomerScan.startV = (uint32_t)EdgeInt(top->v);
    zoomerScan.startStep = 0;
    zoomerScan.uStep = zoomerScan.vStep = 0;
    if (!ZoomerStartEdge()) return;

    if (!ZoomerGradients(polygon)) return;
    // A recorded polygon is drawn by every band it reaches, each walking it
    // from the top; the pixels are the same either way.
    ZoomerRows(destination, ZoomerSpanLoops(simdLevel)[kind], polygon->texture, RasterRowFirst(), RasterRowLimit());
}

inline uint32_t PhaseIndex(uint32_t u, uint32_t v) { return (u >> 23) + ((v >> 23) << 9); }

constexpr double zoomerTexelOffset = 0.00002;

// The plain span loops: `op` makes one pixel from the old one and the texel coordinates.
template <class PixelOp>
inline void PixelSpan(const ZoomerSpan& s, PixelOp op)
{
    uint32_t* out = s.out;
    uint32_t u = s.u, v = s.v;
    for (int32_t n = s.count; n > 0; --n) {
        *out = op(*out, u, v);
        ++out;
        u += s.du;
        v += s.dv;
    }
}

void PhaseSpan(const ZoomerSpan& s)
{
    const Texel* texture = (const Texel*)s.texture;
    PixelSpan(s, [texture](uint32_t, uint32_t u, uint32_t v) { return texture[PhaseIndex(u, v)]; });
}

template <bool Lanes>
void FilteredSpan(const ZoomerSpan& s)
{
    const Texel* texture = (const Texel*)s.texture;
    PixelSpan(s, [texture](uint32_t, uint32_t u, uint32_t v) {
        const Texel* t = texture + PhaseIndex(u, v);
        return BilinearBlendAt<Lanes>(t, t + 512, (int32_t)((u >> 8) & 0x7FFF), (int32_t)((v >> 8) & 0x7FFF));
    });
}

// Every byte of the pixel times the map's shade, >> 8.
inline uint32_t ShadedPixel(const uint8_t* map, uint32_t pixel, uint32_t u, uint32_t v)
{
    const uint32_t shade = map[PhaseIndex(u, v)];
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) out |= ((((pixel >> shift) & 0xFF) * shade) >> 8) << shift;
    return out;
}

void OverlaySpan(const ZoomerSpan& s)
{
    const uint8_t* map = (const uint8_t*)s.texture;
    PixelSpan(s, [map](uint32_t pixel, uint32_t u, uint32_t v) { return ShadedPixel(map, pixel, u, v); });
}

#if QB_X86_SIMD
// Four pixels at a time in 16-bit lanes, the last 1 to 3 as the plain loop.
void OverlaySpanLanes(const ZoomerSpan& s)
{
    const uint8_t* map = (const uint8_t*)s.texture;
    const __m128i zero = _mm_setzero_si128();
    uint32_t u = s.u, v = s.v;
    int32_t i = 0;
    for (; i + 4 <= s.count; i += 4) {
        short shade[4];
        for (short& x : shade) {
            x = map[PhaseIndex(u, v)];
            u += s.du;
            v += s.dv;
        }
        const __m128i pixels = _mm_loadu_si128((const __m128i*)(s.out + i));
        const __m128i low = _mm_mullo_epi16(_mm_unpacklo_epi8(pixels, zero),
                                            _mm_setr_epi16(shade[0], shade[0], shade[0], shade[0], shade[1],
                                                           shade[1], shade[1], shade[1]));
        const __m128i high = _mm_mullo_epi16(_mm_unpackhi_epi8(pixels, zero),
                                             _mm_setr_epi16(shade[2], shade[2], shade[2], shade[2], shade[3],
                                                            shade[3], shade[3], shade[3]));
        _mm_storeu_si128((__m128i*)(s.out + i), _mm_packus_epi16(_mm_srli_epi16(low, 8), _mm_srli_epi16(high, 8)));
    }
    for (; i < s.count; i++) {
        s.out[i] = ShadedPixel(map, s.out[i], u, v);
        u += s.du;
        v += s.dv;
    }
}
#endif

void CloudSpan(const ZoomerSpan& s)
{
    const Texel* texture = (const Texel*)s.texture;
    PixelSpan(s, [texture](uint32_t, uint32_t u, uint32_t v) { return texture[(u >> 24) + ((v >> 24) << 8)]; });
}

void SpriteSpan(const ZoomerSpan& s)
{
    const Texel* texture = (const Texel*)s.texture;
    PixelSpan(s, [texture](uint32_t pixel, uint32_t u, uint32_t v) {
        return AddBytesSaturated(pixel, texture[((u >> 16) & 255) + ((v >> 16) & 255) * 256]);
    });
}

const ZoomerSpanFunction plainZoomerSpans[ZoomerSpanKinds] = {PhaseSpan, FilteredSpan<false>, OverlaySpan, CloudSpan,
                                                              SpriteSpan};
#if QB_X86_SIMD
// SSE2 has loops of its own for the bilinear blend and the overlay's
// multiply: the others are texel loads that four lanes would not make faster.
const ZoomerSpanFunction sse2ZoomerSpans[ZoomerSpanKinds] = {PhaseSpan, FilteredSpan<true>, OverlaySpanLanes,
                                                             CloudSpan, SpriteSpan};
#endif

}  // namespace

const ZoomerSpanFunction* ZoomerSpanLoops(SimdLevel level)
{
    if (level > BestSimdLevel()) level = BestSimdLevel();
#if QB_X86_SIMD
    if (level == SIMD_AVX2) return avx2ZoomerSpans;
    if (level == SIMD_SSE2) return sse2ZoomerSpans;
#endif
    return plainZoomerSpans;
}

void ZoomerEdgeStep()
{
    Vertex* s = zoomerScan.startVertex;
    Vertex* n = NextVertex(s);
    zoomerScan.startRows = n->pixelY - s->pixelY;
    zoomerScan.startVertex = n;
    const double dy = (double)n->screenY - (double)s->screenY;
    if (!(dy > 0.0001)) return;
    const double r = 1.0 / dy;
    const double p = (double)s->pixelY - (double)s->screenY;
    const double slope = ((double)n->screenX - (double)s->screenX) * r;
    zoomerScan.startStep = EdgeInt(slope);
    zoomerScan.startX = EdgeInt(p * slope + (double)s->screenX);
    const double du = ((double)n->u - (double)s->u) * r;
    const double dv = ((double)n->v - (double)s->v) * r;
    zoomerScan.uStep = (uint32_t)EdgeInt(du);
    zoomerScan.vStep = (uint32_t)EdgeInt(dv);
    zoomerScan.startU = (uint32_t)EdgeInt(du * p + (double)s->u);
    zoomerScan.startV = (uint32_t)EdgeInt(dv * p + (double)s->v);
}

uint32_t BilinearBlendPacked(const Texel* t, int32_t fu, int32_t fv)
{
    return simdLevel >= SIMD_SSE2 ? BilinearBlendAt<true>(t, t + 512, fu, fv) : BilinearBlendAt<false>(t, t + 512, fu, fv);
}

void DrawPhasePolygon(RasterPolygon* polygon)
{
    if (RecordRasterCall([](RasterPolygon* p, double, void*) { DrawPhasePolygon(p); }, polygon, 0.0)) return;
    if (!polygon->texture || !frame.frameBuffer) return;
    zoomerScan.rounded = 0;
    ScanZoomerPolygon(polygon, (uint8_t*)frame.frameBuffer, phaseScaleU, phaseScaleV, zoomerTexelOffset, ZoomerPhase);
}

void DrawFilteredPhasePolygon(RasterPolygon* polygon)
{
    if (RecordRasterCall([](RasterPolygon* p, double, void*) { DrawFilteredPhasePolygon(p); }, polygon, 0.0)) return;
    if (!polygon->texture || !frame.frameBuffer) return;
    zoomerScan.rounded = 0;
    ScanZoomerPolygon(polygon, (uint8_t*)frame.frameBuffer, phaseScaleU, phaseScaleV, zoomerTexelOffset,
                      ZoomerFiltered);
}

void DrawOverlayPolygon(RasterPolygon* polygon)
{
    if (RecordRasterCall([](RasterPolygon* p, double, void*) { DrawOverlayPolygon(p); }, polygon, 0.0)) return;
    if (!polygon->texture || !frame.frameBuffer) return;
    zoomerScan.rounded = 0;
    ScanZoomerPolygon(polygon, (uint8_t*)frame.frameBuffer, phaseScaleU, phaseScaleV, zoomerTexelOffset, ZoomerOverlay);
}

void DrawCloudPolygon(RasterPolygon* polygon, uint32_t* destination)
{
    if (RecordRasterCall([](RasterPolygon* p, double, void* target) { DrawCloudPolygon(p, (uint32_t*)target); },
                         polygon, 0.0, destination))
        return;
    if (!polygon->texture || !destination) return;
    zoomerScan.rounded = 0;
    ScanZoomerPolygon(polygon, (uint8_t*)destination, cloudScale, cloudScale, zoomerTexelOffset, ZoomerCloud);
}

void DrawSpriteSpans(RasterPolygon* polygon)
{
    if (RecordRasterCall([](RasterPolygon* p, double, void*) { DrawSpriteSpans(p); }, polygon, 0.0)) return;
    if (!polygon->texture || !frame.frameBuffer) return;
    zoomerScan.rounded = 1;
    ScanZoomerPolygon(polygon, (uint8_t*)frame.frameBuffer, 16711680.0f, 16711680.0f, 0.0, ZoomerSprite);
    zoomerScan.rounded = 0;
}
