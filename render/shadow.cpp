// Spot-light shadows: light-space transform, caster fill into the 8-bit map,
// and the receiver pass that scales frame-buffer pixels by the map.
#include "render/shadow.h"

#include "core/simd.h"
#if QB_X86_SIMD
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/counters.h"
#include "core/fixedpoint.h"
#include "core/frame.h"
#include "render/faces.h"
#include "render/raster.h"

namespace {

// Holds the one polygon that LightPolygon rebuilds for each face, so a pointer it returns stays
// meaningful only until the next LightPolygon call.
struct ShadowWork {
    RasterPolygon polygon;      // the face being cast or received
};
ShadowWork shadowWork;

// Receiver attribute slots: depth (or 1 / z) first, then the light-map ones.
enum { SlotDepth = 0, SlotU = 1, SlotV = 2, SlotW = 3 };

// Stores the vertex's light-space position and projects it onto the 256 x 256 map with the centre
// at 128. Example: lightScale 128 and p = (1, 0, 2) give k = 64, secondU = 192 and secondV = 128,
// so no edge flag is set. An edge flag is set within three texels of a border (<= 2 or >= 253); u
// is truncated while v is rounded up.
void LightOutcodes(Vertex& v, const Vec3& lightPosition, float lightScale)
{
    v.lightPosition = lightPosition;
    // Clear the previous light's outcodes so flags from an earlier call cannot linger.
    v.vertexFlags &= ~LightOutcodeMask;
    const Vec3& p = v.lightPosition;
    // A z of zero or below, or a NaN z, fails this test; the vertex is then only marked behind,
    // and secondU and secondV keep their previous values.
    if (p.z > 0.0f) {
        const double k = (double)lightScale / p.z;
        v.secondU = (float)(k * p.x + 128.0);
        v.secondV = (float)(k * p.y + 128.0);
        const int32_t lx = TruncToInt32(v.secondU);
        const int32_t ly = CeilToInt32(v.secondV);
        if (lx <= 2) v.vertexFlags |= LightOutLeft;
        if (lx >= 253) v.vertexFlags |= LightOutRight;
        if (ly <= 2) v.vertexFlags |= LightOutTop;
        if (ly >= 253) v.vertexFlags |= LightOutBottom;
    } else {
        v.vertexFlags |= LightOutBehind;
    }
}

// Steps 1 and 2 shared by casters and receivers: light outcodes and facing.
// False when the face is left out (FaceLightCulled set).
bool FaceTowardsLight(Face& face)
{
    // Reset both the cull flag and the face's copy of the light outcodes before recomputing them
    // from the vertices.
    face.faceFlags &= ~(FaceLightCulled | LightOutcodeMask);
    const uint32_t ca = face.a->vertexFlags & LightOutcodeMask;
    const uint32_t cb = face.b->vertexFlags & LightOutcodeMask;
    const uint32_t cc = face.c->vertexFlags & LightOutcodeMask;
    // A bit shared by all three vertices, including the behind bit, puts the whole face outside
    // one light plane, so the face is dropped without clipping.
    if (ca & cb & cc) {
        face.faceFlags |= FaceLightCulled;
        return false;
    }
    // The union of outcodes tells LightPolygon whether ClipToLight has to run for this face.
    face.faceFlags |= ca | cb | cc;
    Vec3 n;
    VecTriangleNormal(face.a->lightPosition, face.b->lightPosition, face.c->lightPosition, n);
    // The face is kept only when the cosine between its normal and the light-space position of
    // vertex a is above zero; the negated test also drops the face when the cosine is NaN.
    if (!(VecCosine(n, face.a->lightPosition) > 0.0f)) {
        face.faceFlags |= FaceLightCulled;
        return false;
    }
    return true;
}

// Must follow FaceTowardsLight on the same face, because polyFlags copies the light outcodes that
// it records. The map coordinates replace u and v, so later stages interpolate light-map texels
// instead of the face's own texture coordinates.
RasterPolygon* LightPolygon(const Face& face, SpotLight* light)
{
    RasterPolygon& p = shadowWork.polygon;
    p.vertexCount = 3;
    p.polyFlags = face.faceFlags;
    p.texture = nullptr;
    p.envTexture = nullptr;
    p.vertices[0] = *face.a;
    p.vertices[1] = *face.b;
    p.vertices[2] = *face.c;
    for (int i = 0; i < 3; i++) {
        p.vertices[i].u = p.vertices[i].secondU;
        p.vertices[i].v = p.vertices[i].secondV;
    }
    RasterPolygon* out = &p;
    // Only faces with at least one outcode pay for light-plane clipping.
    if (p.polyFlags & LightOutcodeMask) out = ClipToLight(out, light);
    return out;
}

// ---- Receiver span loop ----

struct ReceiverSpan {
    uint32_t* colour;
    int count;
    const uint8_t* map;
    int32_t u, du, v, dv;
    uint32_t depth, dDepth;
};

// The modulate function is a template argument, so choosing between the SSE2 and plain versions
// costs nothing per pixel.
template <uint32_t (*modulate)(uint32_t pixel, uint32_t intensity)>
void ReceiverLoop(const ReceiverSpan& s)
{
    uint32_t u = (uint32_t)s.u, v = (uint32_t)s.v, depth = s.depth;
    uint32_t* colour = s.colour;
    const uint32_t* depthPlane = colour + frame.depthOffset / 4;
    for (int i = 0; i < s.count; i++) {
        // biased test: pass where the stored surface is at most 2 units nearer
        if (depth - 32768u <= depthPlane[i]) {
            const uint32_t intensity = ReceiverIntensity(s.map, (int32_t)u, (int32_t)v);
            // Neutral intensity leaves the pixel untouched, so unshadowed map areas cost no write.
            if (intensity != neutralIntensity) colour[i] = modulate(colour[i], intensity);
        }
        // Coordinates wrap in 32 bits; ReceiverIntensity keeps only bits 16 to 23, so the map
        // repeats every 256 texels.
        u += (uint32_t)s.du;
        v += (uint32_t)s.dv;
        depth += s.dDepth;
    }
}

// ModulatePixel itself falls back to the plain loop for intensities above 32767, so both
// instantiations give the same pixels.
void ReceiverPixels(const ReceiverSpan& s)
{
    if (simdLevel >= SIMD_SSE2) ReceiverLoop<ModulatePixel>(s);
    else ReceiverLoop<ModulatePixelPlain>(s);
}

// Draws `count` pixels from `column` of frame row `row`, clipped to the frame's
// columns (the values of the pixels inside are unchanged by the clip).
void ReceiverSpanAt(ReceiverSpan s, int32_t row, int32_t column, int count)
{
    const int32_t width = frame.frameWidth;
    // Example: column -3, count 10 and width 320 give skip 3 and end 7, so 4 pixels are drawn from
    // column 0.
    int32_t skip = column < 0 ? -column : 0;
    int32_t end = column + count > width ? width : column + count;
    // Also returns when the span starts at or past the right edge.
    if (end - (column + skip) <= 0) return;
    // The start values move on by the skipped pixels with the same wrapping sums the loop would
    // make, so each drawn pixel gets exactly its unclipped value.
    s.u = (int32_t)((uint32_t)s.u + (uint32_t)skip * (uint32_t)s.du);
    s.v = (int32_t)((uint32_t)s.v + (uint32_t)skip * (uint32_t)s.dv);
    s.depth += (uint32_t)skip * s.dDepth;
    // frameStride is in bytes, so the row is addressed through a byte pointer before stepping in
    // whole pixels.
    s.colour = (uint32_t*)((uint8_t*)frame.frameBuffer + (ptrdiff_t)row * frame.frameStride) + column + skip;
    s.count = end - (column + skip);
    ReceiverPixels(s);
}

// Rescales the polygon's vertices in place and steps depth, u and v linearly with whole-number
// gradients that are constant over the polygon. The vertex values are no longer in their old units
// afterwards.
void ReceiverAffine(RasterPolygon* polygon, ScanOutline& outline)
{
    for (int n = 0; n < polygon->vertexCount; n++) {
        Vertex& v = polygon->vertices[n];
        // Map coordinates become 16.16, e.g. 12.5 becomes 819200.
        v.u = (float)((double)v.u * 65536.0);
        v.v = (float)((double)v.v * 65536.0);
        // Depth is counted in 1/16384 units, so the loop's bias of 32768 equals 2 units of view z.
        v.viewPosition.z = (float)((double)v.viewPosition.z * 16384.0);
    }
    ScanAttributes attributes;
    attributes.count = 3;
    // Every scale is 1, so the attribute values go through unscaled.
    for (int i = 0; i < maxScanAttributes; i++) attributes.scale[i] = 1.0;
    for (int n = 0; n < polygon->vertexCount; n++) {
        attributes.value[n][SlotDepth] = polygon->vertices[n].viewPosition.z;
        attributes.value[n][SlotU] = polygon->vertices[n].u;
        attributes.value[n][SlotV] = polygon->vertices[n].v;
    }
    AffineEdge left;
    if (!BeginAffineEdge(polygon, outline, attributes, left)) return;
    int j, k;
    double k65536;
    if (!FindGradientTriple(polygon, j, k, k65536)) return;
    int32_t gradient[3];
    // Per-pixel steps along x, rounded once per polygon and reused on every row.
    for (int i = 0; i < 3; i++) gradient[i] = RoundToInt32(AttributeGradient(polygon, attributes, i, j, k, k65536));

    ReceiverSpan span{};
    span.map = (const uint8_t*)polygon->texture;
    const int32_t firstRow = RasterRowFirst(), rowLimit = RasterRowLimit();
    for (;;) {
        if (outline.row >= rowLimit) return;
        const int32_t x0 = left.x >> 16, x1 = outline.right.x >> 16;
        // Rows above RasterRowFirst() are walked but not drawn, so the edge values stay in step
        // when drawing starts further down.
        if (x1 - x0 > 0 && SpanWithinReach(x0, x1, frame.frameWidth) && outline.row >= firstRow) {
            span.depth = (uint32_t)left.value[SlotDepth];
            span.dDepth = (uint32_t)gradient[SlotDepth];
            span.u = left.value[SlotU];
            span.du = gradient[SlotU];
            span.v = left.value[SlotV];
            span.dv = gradient[SlotV];
            ReceiverSpanAt(span, outline.row, x0, x1 - x0);
        }
        // The row advances first, then the right edge, then the left; either edge reaching its end
        // finishes the polygon.
        outline.row++;
        if (!StepRightEdge(polygon, outline)) return;
        if (!StepAffineEdge(polygon, outline, attributes, left)) return;
    }
}

// Light-map u, v and the depth at one span point from 1/z, x/z, y/z and z_l/z.
void ReceiverPoint(const double* at, double lightScale, int32_t* out)
{
    // at holds 1/z, x_l/z, y_l/z and 65536 z_l/z. Here f = 65536 z, fw = 2^32 z_l, g = lightScale
    // / z_l and h = 65536 lightScale z / z_l. So u = 65536 (lightScale x_l / z_l + 128), the same
    // projection as LightOutcodes, and the depth is 16384 z, matching ReceiverAffine.
    const double q = at[SlotDepth];
    // Zero guards: a zero 1/z or z_l gives u = v = 8388608 (texel 128.0) and depth 0 instead of a
    // division by zero.
    const double f = q != 0.0 ? 65536.0 / q : 0.0;
    const double fw = f * at[SlotW];
    const double g = fw != 0.0 ? lightScale * 4294967296.0 / fw : 0.0;
    const double h = g * f;
    // Worked example: z = 4, x_l = 2, z_l = 8 and lightScale 128 give depth 65536 and u =
    // 10485760, which is 160.0 = 128 * 2 / 8 + 128.
    out[SlotDepth] = RoundToInt32(f * 0.25);
    out[SlotU] = RoundToInt32(h * at[SlotU] + 8388608.0);
    out[SlotV] = RoundToInt32(h * at[SlotV] + 8388608.0);
}

// Replaces each vertex's view z with 1/z and interpolates the four quotients, which are linear in
// screen space. The exact map position and depth are computed at segment ends, and the pixels in
// between are stepped linearly.
void ReceiverPerspective(RasterPolygon* polygon, ScanOutline& outline, double lightScale)
{
    ScanAttributes attributes;
    attributes.count = 4;
    for (int i = 0; i < maxScanAttributes; i++) attributes.scale[i] = 1.0;
    for (int n = 0; n < polygon->vertexCount; n++) {
        Vertex& v = polygon->vertices[n];
        const double q = 1.0 / (double)v.viewPosition.z;
        v.viewPosition.z = (float)q;
        attributes.value[n][SlotDepth] = (float)q;
        attributes.value[n][SlotU] = (float)((double)v.lightPosition.x * q);
        attributes.value[n][SlotV] = (float)((double)v.lightPosition.y * q);
        attributes.value[n][SlotW] = (float)((double)v.lightPosition.z * q * 65536.0);
    }
    PerspectiveEdge left;
    if (!BeginPerspectiveEdge(polygon, outline, attributes, left)) return;
    int j, k;
    double k65536;
    if (!FindGradientTriple(polygon, j, k, k65536)) return;
    float gradient[4];
    for (int i = 0; i < 4; i++) gradient[i] = (float)AttributeGradient(polygon, attributes, i, j, k, k65536);

    ReceiverSpan span{};
    span.map = (const uint8_t*)polygon->texture;
    // The difference is taken in unsigned arithmetic so that it wraps like the loop's sums, then
    // shifted by log2 of the segment length. Example: a u difference of 262144 over 4 pixels
    // (shift 2) gives du = 65536.
    auto load = [&span](const int32_t* start, const int32_t* end, int shift) {
        span.depth = (uint32_t)start[SlotDepth];
        span.dDepth = (uint32_t)((int32_t)((uint32_t)end[SlotDepth] - (uint32_t)start[SlotDepth]) >> shift);
        span.u = start[SlotU];
        span.du = (int32_t)((uint32_t)end[SlotU] - (uint32_t)start[SlotU]) >> shift;
        span.v = start[SlotV];
        span.dv = (int32_t)((uint32_t)end[SlotV] - (uint32_t)start[SlotV]) >> shift;
    };
    const int32_t firstRow = RasterRowFirst(), rowLimit = RasterRowLimit();
    for (;;) {
        if (outline.row >= rowLimit) return;
        const int32_t x0 = left.x >> 16, x1 = outline.right.x >> 16;
        const int n = x1 - x0;
        if (n > 0 && SpanWithinReach(x0, x1, frame.frameWidth) && outline.row >= firstRow) {
            double at[4];
            for (int i = 0; i < 4; i++) at[i] = left.value[i];
            int32_t start[4], end[4];
            ReceiverPoint(at, lightScale, start);
            // Spans of up to 6 pixels share one 4-pixel segment; pixels 5 and 6 continue with its
            // steps.
            if (n <= 6) {
                // short spans: one end point 4 pixels ahead for all of them
                for (int i = 0; i < 4; i++) at[i] += 4.0 * (double)gradient[i];
                ReceiverPoint(at, lightScale, end);
                load(start, end, 2);
                ReceiverSpanAt(span, outline.row, x0, n);
            } else {
                int32_t column = x0;
                int remaining = n;
                for (;;) {
                    // Each end point is computed from the exact attributes 16 pixels on, so
                    // stepping errors never pass from one segment to the next.
                    for (int i = 0; i < 4; i++) at[i] += 16.0 * (double)gradient[i];
                    ReceiverPoint(at, lightScale, end);
                    load(start, end, 4);
                    // Taking 16 only while at least 19 remain leaves a last piece of at least 3
                    // pixels. Example: n = 35 draws 16, then 16, then 3; n = 7 draws all 7 with
                    // the steps of one 16-pixel segment.
                    if (remaining >= 19) {
                        ReceiverSpanAt(span, outline.row, column, 16);
                        column += 16;
                        remaining -= 16;
                        std::memcpy(start, end, sizeof(start));
                    } else {
                        // the last 3 to 18 pixels go on with this segment's steps
                        ReceiverSpanAt(span, outline.row, column, remaining);
                        break;
                    }
                }
            }
        }
        outline.row++;
        if (!StepRightEdge(polygon, outline)) return;
        if (!StepPerspectiveEdge(polygon, outline, attributes, left)) return;
    }
}

}  // namespace

uint32_t ReceiverIntensity(const uint8_t* map, int32_t u, int32_t v)
{
    // Integer parts wrap to 0..255; the neighbours at +1, +256 and +257 reach at most 65792,
    // inside the 257 rows plus 4 bytes that shadow.h gives shadowMap.
    const uint32_t i = (((uint32_t)u >> 16) & 255) + 256 * (((uint32_t)v >> 16) & 255);
    const uint32_t t00 = map[i], t01 = map[i + 1], t10 = map[i + 256], t11 = map[i + 257];
    const uint32_t word = t00 | t01 << 8 | t10 << 16 | t11 << 24;
    // Without this shortcut all-128 texels would not be exact: with zero fractions w00 = 16382,
    // and 128 * 16382 >> 14 = 127, which would darken each pixel slightly.
    if (word == 0x80808080u) return neutralIntensity;
    if (word == settings.spotLitMarker) return settings.spotPatternValue;
    // Fractions are cut to 15 bits so each weight product fits in 30 bits. The weights sum to at
    // most about 16384, so the >> 14 result stays within 0..255.
    const uint32_t fu = ((uint32_t)u & 0xFFFF) >> 1, fv = ((uint32_t)v & 0xFFFF) >> 1;
    const uint32_t gu = 32767 - fu, gv = 32767 - fv;
    const uint32_t w00 = (gu * gv) >> 16, w01 = (fu * gv) >> 16, w10 = (gu * fv) >> 16, w11 = (fu * fv) >> 16;
    return (t00 * w00 + t01 * w01 + t10 * w10 + t11 * w11) >> 14;
}

uint32_t ModulatePixel(uint32_t pixel, uint32_t intensity)
{
#if QB_X86_SIMD
    // _mm_madd_epi16 multiplies signed 16-bit values. Each lane holds the byte in its low half and
    // zero above, and the intensity with a zero upper half only while it is at most 32767, so each
    // lane gets exactly byte * intensity.
    if (intensity <= 32767) {
        // Bytes in 32-bit lanes times intensity (one 16 x 16-bit product each),
        // shifted, then saturated to 255 by the two packs.
        const __m128i zero = _mm_setzero_si128();
        const __m128i lanes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128((int)pixel), zero), zero);
        const __m128i scaled = _mm_srli_epi32(_mm_madd_epi16(lanes, _mm_set1_epi32((int)intensity)), 7);
        return (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(scaled, zero), zero));
    }
#endif
    return ModulatePixelPlain(pixel, intensity);
}

uint32_t ModulatePixelPlain(uint32_t pixel, uint32_t intensity)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // Example: byte 200 with intensity 64 gives 100; with intensity 192 it gives 300, which
        // saturates to 255.
        const uint32_t c = (((pixel >> shift) & 255) * intensity) >> 7;
        out |= (c > 255 ? 255u : c) << shift;
    }
    return out;
}

// Rebuilds drawListD for one light. Each shown, casting or receiving object gets a light-view
// matrix and a bounding-sphere test against the four light planes. Objects that survive get light
// outcodes on every vertex and are appended to the list that DrawShadows walks.
void TransformToLight(SceneInfo* scene, SpotLight* light)
{
    scene->drawListDCount = 0;
    for (uint32_t index = 0; index < scene->objectCount; index++) {
        SceneObject& object = scene->objects[index];
        if (object.flags & (ObjectNeverDrawn | ObjectHidden)) continue;
        if (!(object.flags & (ObjectCaster | ObjectReceiver))) continue;
        Matrix34 l;
        MatrixMultiply(light->lightView, object.world, l);
        object.flags &= ~ObjectLightCulled;

        // Morphing is used only when both targets exist, have vertex arrays and have at least as
        // many vertices as the object; otherwise the object's own positions are used.
        const bool morph = (object.flags & ObjectMorph) && object.morphFrom && object.morphTo &&
                           object.morphFrom->vertexCount >= object.vertexCount &&
                           object.morphTo->vertexCount >= object.vertexCount &&
                           object.morphFrom->vertices && object.morphTo->vertices;
        Vec3 c1 = object.boundsMax, c2 = object.boundsMin;
        if (morph) {
            VecInterpolate(object.morphFrom->boundsMax, object.morphTo->boundsMax, object.morphBlend, c1);
            VecInterpolate(object.morphFrom->boundsMin, object.morphTo->boundsMin, object.morphBlend, c2);
        }
        TransformPoint(l, c1, c1);
        TransformPoint(l, c2, c2);
        // The bounds get the same y negation as each vertex below, so the sphere and the outcodes
        // are in one frame.
        c1.y = -c1.y;
        c2.y = -c2.y;
        // The sphere is centred midway between the two transformed corners, with a radius of half
        // their distance.
        Vec3 centre = {(float)(((double)c1.x + c2.x) * 0.5), (float)(((double)c1.y + c2.y) * 0.5),
                       (float)(((double)c1.z + c2.z) * 0.5)};
        Vec3 toCorner;
        VecSubtract(centre, c2, toCorner);
        object.viewCentre = centre;
        object.viewRadius = VecLength(toCorner);
        for (int i = 0; i < 4; i++)
            if (VecDot(light->lightPlanes[i], centre) < -object.viewRadius) object.flags |= ObjectLightCulled;
        if (object.flags & ObjectLightCulled) continue;

        if (object.vertices) {
            for (uint32_t i = 0; i < object.vertexCount; i++) {
                Vertex& v = object.vertices[i];
                Vec3 position = v.position;
                if (morph)
                    VecInterpolate(object.morphFrom->vertices[i].position, object.morphTo->vertices[i].position,
                                   object.morphBlend, position);
                Vec3 p;
                TransformPoint(l, position, p);
                p.y = -p.y;
                LightOutcodes(v, p, light->lightScale);
            }
        }
        // The count is reset even when there is no list, so DrawShadows then sees no objects.
        if (scene->drawListD) scene->drawListD[scene->drawListDCount++] = {0, index};
    }
}

void DrawShadows(SceneInfo* scene, SpotLight* light)
{
    if (!light->shadowMap) return;
    // All casters are filled before any receiver is drawn, so every receiver reads the complete
    // map.
    for (uint32_t i = 0; i < scene->drawListDCount; i++) {
        if (scene->drawListD[i].objectIndex >= scene->objectCount) continue;
        SceneObject* object = &scene->objects[scene->drawListD[i].objectIndex];
        if ((object->flags & ObjectCaster) && !(object->flags & ObjectSorted)) DrawCasterObject(object, light);
    }
    for (uint32_t i = 0; i < scene->drawListDCount; i++) {
        if (scene->drawListD[i].objectIndex >= scene->objectCount) continue;
        SceneObject* object = &scene->objects[scene->drawListD[i].objectIndex];
        // Receivers also skip objects marked ObjectCulled, which casters still draw, since a
        // caster can shadow what is visible.
        if ((object->flags & ObjectReceiver) && !(object->flags & (ObjectSorted | ObjectCulled)))
            DrawReceiverObject(object, light);
    }
}

void DrawCasterObject(SceneObject* object, SpotLight* light)
{
    if (!object->faces) return;
    for (uint32_t i = 0; i < object->faceCount; i++) {
        Face& face = object->faces[i];
        if (!FaceTowardsLight(face)) continue;
        // The returned polygon is reused by the next face, so it is filled at once.
        RasterPolygon* p = LightPolygon(face, light);
        p->texture = light->shadowMap;
        FillCasterPolygon(p);
    }
}

void DrawReceiverObject(SceneObject* object, SpotLight* light)
{
    if (!object->faces) return;
    for (uint32_t i = 0; i < object->faceCount; i++) {
        Face& face = object->faces[i];
        // View outcodes are rebuilt from the vertices; FaceTowardsLight clears only light bits, so
        // they survive into polyFlags for ClipToView.
        face.faceFlags &= ~OutcodeMask;
        face.faceFlags |= (face.a->vertexFlags | face.b->vertexFlags | face.c->vertexFlags) & OutcodeMask;
        if (face.faceFlags & FaceCulled) continue;
        if (!FaceTowardsLight(face)) continue;
        RasterPolygon* p = LightPolygon(face, light);
        if (p->polyFlags & OutcodeMask) p = ClipToView(p);
        p->texture = light->shadowMap;
        DrawReceiverPolygon(p, light);
    }
}

RasterPolygon* ClipToLight(RasterPolygon* polygon, SpotLight* light)
{
    // Left, right, top and bottom, in the order of lightPlanes.
    static const uint32_t planeBits[4] = {LightOutLeft, LightOutRight, LightOutTop, LightOutBottom};
    const uint32_t flags = polygon->polyFlags;
    RasterPolygon* in = polygon;
    int stage = 0;
    for (int k = 0; k < 4; k++) {
        // A vertex behind the light makes every plane take part.
        if (!(flags & LightOutBehind) && !(flags & planeBits[k])) continue;
        // The two buffers alternate so a plane's input and output never alias, and the caller's
        // polygon is never written.
        RasterPolygon* out = &clipScratch[stage++ & 1];
        ClipToLightPlane(in, out, light->lightPlanes[k]);
        in = out;
    }
    if (stage == 0) return polygon;
    for (int i = 0; i < in->vertexCount; i++) {
        Vertex& v = in->vertices[i];
        if (!(v.vertexFlags & LightClippedVertex)) continue;
        const Vec3& p = v.lightPosition;
        const double k = (double)light->lightScale / p.z;
        // Same projection as LightOutcodes, written into u and v directly because LightPolygon has
        // already moved the map coordinates there.
        v.u = (float)(k * p.x + 128.0);
        v.v = (float)(k * p.y + 128.0);
        ProjectToScreen(v);
    }
    // The face's flags are put back on the result, so DrawReceiverObject still sees the view
    // outcodes.
    in->polyFlags = flags;
    return in;
}

// Fills the polygon's rows of the 8-bit map with one value, walking two edges from the top vertex,
// one backwards and one forwards around the polygon, until either reaches the bottom vertex.
void FillCasterPolygon(RasterPolygon* polygon)
{
    const int count = polygon->vertexCount;
    if (count < 1 || count > maxPolygonVertices || !polygon->texture) return;
    uint8_t* map = (uint8_t*)polygon->texture;
    const uint8_t fill = (uint8_t)(settings.shadowFillValue & 255);
    float x[maxPolygonVertices];       // 16.16 columns held as floats
    int32_t rowOf[maxPolygonVertices];
    int top = 0, bottom = 0;
    for (int i = 0; i < count; i++) {
        const Vertex& v = polygon->vertices[i];
        // Example: u = 127 gives 8388480, whose integer part is 127.
        x[i] = (float)(((double)v.u + 1.0) * 65535.0);
        rowOf[i] = TruncToInt32(v.v);
        if (i == 0) continue;
        // Ties keep the earlier vertex as top or bottom.
        if (rowOf[i] < rowOf[top]) top = i;
        else if (rowOf[i] > rowOf[bottom]) bottom = i;
    }
    if (top == bottom) return;
    // only garbage coordinates make a polygon this tall; the map has 257 rows
    if ((int64_t)rowOf[bottom] - rowOf[top] > 1024) return;
    Count(CountShadowCasters);

    // An edge p -> q; false when the walk reached the bottom vertex.
    struct Edge { int vertex; int32_t rows; int32_t x, step; };
    // Skips edges that are flat or go upwards until one goes down at least one row, and starts the
    // walk there.
    auto next = [&](Edge& e, int direction) {
        for (;;) {
            if (e.vertex == bottom) return false;
            const int p = e.vertex;
            const int q = direction < 0 ? (p == 0 ? count - 1 : p - 1) : (p + 1 == count ? 0 : p + 1);
            e.vertex = q;
            e.rows = rowOf[q] - rowOf[p];
            if (e.rows > 0) {
                e.step = RoundToInt32(((double)x[q] - x[p]) * (1.0 / e.rows));
                e.x = RoundToInt32(x[p]);
                return true;
            }
        }
    };
    Edge right{top, 0, 0, 0}, left{top, 0, 0, 0};
    if (!next(right, -1) || !next(left, 1)) return;
    // Rows -1 (the spare row in front) to 254: rows 255 and 256 stay neutral.
    for (int32_t row = rowOf[top] - 1; row <= 254; row++) {
        // Rows above -1 are stepped but not written.
        if (row >= -1) {
            int32_t c0 = left.x >> 16, c1 = right.x >> 16;
            // Columns are clamped to 0..256 as an exclusive end, so memset never leaves the row.
            if (c0 < 0) c0 = 0;
            if (c1 > 256) c1 = 256;
            if (c1 - c0 > 0) std::memset(map + (ptrdiff_t)row * 256 + c0, fill, (size_t)(c1 - c0));
        }
        if (--right.rows > 0) right.x = (int32_t)((uint32_t)right.x + (uint32_t)right.step);
        else if (!next(right, -1)) return;
        if (--left.rows > 0) left.x = (int32_t)((uint32_t)left.x + (uint32_t)left.step);
        else if (!next(left, 1)) return;
    }
}

// Matches the callback form of RecordRasterCall; the last argument is unused. A degenerate polygon
// returns before it is counted.
static void ReceiverFill(RasterPolygon* polygon, double lightScale, void*)
{
    ScanOutline outline;
    if (!BeginScan(polygon, outline)) return;
    int j, k;
    double k65536;
    if (!FindGradientTriple(polygon, j, k, k65536)) return;
    Count(CountShadowReceivers);
    if (WantsPerspective(outline)) ReceiverPerspective(polygon, outline, lightScale);
    else ReceiverAffine(polygon, outline);
}

void DrawReceiverPolygon(RasterPolygon* polygon, SpotLight* light)
{
    if (polygon->vertexCount < 1 || polygon->vertexCount > 9) return;
    if (!polygon->texture || !PolygonInFrame(polygon)) return;
    // With several threads the receivers are drawn in bands of rows after the casters.
    if (RecordRasterCall(ReceiverFill, polygon, light->lightScale)) return;
    ReceiverFill(polygon, light->lightScale, nullptr);
}
