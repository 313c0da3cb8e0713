// Environment cube: six pictures around the eye, turned with the view but never
// moved, clipped to the view pyramid and filled by perspective-correct mappers
// that divide once every 16 pixels.
#include "effects/cube.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/counters.h"
#include "core/fixedpoint.h"
#include "core/frame.h"
#include "core/log.h"
#include "core/simd.h"
#include "effects/bilinear.h"
#include "effects/flare.h"
#include "render/raster.h"
#include "resources/jpeg.h"

// One set each for the zoomer and two scenes. SetUpCubeSet loads a set only if cubeEnabled is set.
CubeSet zoomerCube, scene01Cube, scene03Cube;

namespace {

// Model position plus u and v in 0..1. CubeMapper multiplies u and v by 511 or 255 to get texels.
struct CubeVertexDef { float x, y, z, u, v; };

// Half size 254; faces in picture order side02, side04, side03, side01, top, bottom.
const CubeVertexDef cubeGeometry[6][4] = {
    {{-254, 254, -254, 0, 0}, {254, 254, -254, 1, 0}, {254, -254, -254, 1, 1}, {-254, -254, -254, 0, 1}},
    {{-254, 254, 254, 1, 0}, {-254, -254, 254, 1, 1}, {254, -254, 254, 0, 1}, {254, 254, 254, 0, 0}},
    {{-254, 254, 254, 0, 0}, {-254, 254, -254, 1, 0}, {-254, -254, -254, 1, 1}, {-254, -254, 254, 0, 1}},
    {{254, 254, 254, 1, 0}, {254, -254, 254, 1, 1}, {254, -254, -254, 0, 1}, {254, 254, -254, 0, 0}},
    {{-254, 254, 254, 0, 0}, {254, 254, 254, 1, 0}, {254, 254, -254, 1, 1}, {-254, 254, -254, 0, 1}},
    {{254, -254, 254, 1, 1}, {-254, -254, 254, 0, 1}, {-254, -254, -254, 0, 0}, {254, -254, -254, 1, 0}},
};
// Listed in the same order as the rows of cubeGeometry. Each file is loaded into the picture slot
// with the same index.
const char* const cubePictureNames[6] = {"side02.jpg", "side04.jpg", "side03.jpg", "side01.jpg", "top.jpg", "bottom.jpg"};

// Scan state shared by the four mappers.
struct CubeScan {
    RasterPolygon* polygon;
    int top, bottom;
    // endVertex is the vertex the end edge runs to, and endRows counts the pixel rows left on that
    // edge.
    int endVertex, endRows;
    // Both are in 16.16 pixels, since ProjectCubeVertex has already multiplied screenX by 65536.
    int32_t endX, endStep;
    int startVertex, startRows;
    int32_t startX, startStep;
    float u, v, w, du, dv, dw;      // start edge values, interpolated linearly on screen
    double z;                       // 65536 / W of the last division
};
// Each thread walks the face with its own copy.
thread_local CubeScan cubeScan;

// Indices wrap around the polygon, so the end edge walks backward and the start edge walks forward
// from the top vertex.
int Next(int i, int count) { return i + 1 < count ? i + 1 : 0; }
int Previous(int i, int count) { return i > 0 ? i - 1 : count - 1; }

// End edge from `c` to its predecessor. Returns 0 when the walk reached the bottom.
int CubeEndEdge(int c)
{
    // Skips edges that span no pixel row, stopping only at the bottom vertex. The slope is 16.16 x
    // per row. endX is pre-stepped from screenY down to the first pixel row; for example screenY
    // 10.25 and pixelY 11 give a step of 0.75 of the slope.
    RasterPolygon* poly = cubeScan.polygon;
    for (;;) {
        const int p = Previous(c, poly->vertexCount);
        const Vertex& cv = poly->vertices[c];
        const Vertex& pv = poly->vertices[p];
        cubeScan.endRows = pv.pixelY - cv.pixelY;
        const double dy = (double)pv.screenY - (double)cv.screenY;
        // For edges under 0.0001 rows tall the division is skipped, and endX and endStep keep
        // their old values.
        if (dy > 0.0001f) {
            const double slope = ((double)pv.screenX - (double)cv.screenX) / dy;
            cubeScan.endStep = RoundToInt32(slope);
            cubeScan.endX = RoundToInt32(((double)cv.pixelY - (double)cv.screenY) * slope + (double)cv.screenX);
        }
        cubeScan.endVertex = p;
        if (cubeScan.endRows > 0) return 1;
        if (p == cubeScan.bottom) return 0;
        c = p;
    }
}

}  // namespace

// Moves the start edge to the next vertex and sets it up.
void CubeEdgeStep()
{
    // Moves one vertex only. Callers repeat it until startRows is above 0. Besides x, it carries
    // u, v and w (already u/z, v/z and 1/z), pre-stepped to the first pixel row by p like x.
    RasterPolygon* poly = cubeScan.polygon;
    const int s = cubeScan.startVertex;
    const int n = Next(s, poly->vertexCount);
    const Vertex& sv = poly->vertices[s];
    const Vertex& nv = poly->vertices[n];
    cubeScan.startRows = nv.pixelY - sv.pixelY;
    cubeScan.startVertex = n;
    const double dy = (double)nv.screenY - (double)sv.screenY;
    if (dy > 0.0001f) {
        const double r = 1.0 / dy;
        const double p = (double)sv.pixelY - (double)sv.screenY;
        const double slope = ((double)nv.screenX - (double)sv.screenX) * r;
        cubeScan.startStep = RoundToInt32(slope);
        cubeScan.startX = RoundToInt32(p * slope + (double)sv.screenX);
        cubeScan.du = (float)(((double)nv.u - (double)sv.u) * r);
        cubeScan.dv = (float)(((double)nv.v - (double)sv.v) * r);
        cubeScan.dw = (float)(((double)nv.viewPosition.z - (double)sv.viewPosition.z) * r);
        cubeScan.u = (float)((double)sv.u + (double)cubeScan.du * p);
        cubeScan.v = (float)((double)sv.v + (double)cubeScan.dv * p);
        cubeScan.w = (float)((double)sv.viewPosition.z + (double)cubeScan.dw * p);
    }
}

namespace {

// Texel fetchers: index from 16.16 coordinates, then the pixel.
struct Nearest512 {
    const Texel* t;
    // Integer parts wrap every 512 texels on both axes, so the face tiles.
    uint32_t operator()(int32_t u, int32_t v) const { return t[((u >> 16) & 511) + ((v >> 16) & 511) * 512]; }
};
inline int Clamp255(int32_t c)
{
    // The integer part is cut to 16 bits before the clamp. For example 300 becomes 255 and -1
    // becomes 0.
    const int16_t s = (int16_t)(c >> 16);
    return s < 0 ? 0 : (s > 255 ? 255 : s);
}
struct Nearest256 {
    const Texel* t;
    // Unlike Nearest512, this fetcher holds to the picture's edge texels and does not wrap.
    uint32_t operator()(int32_t u, int32_t v) const { return t[Clamp255(u) + Clamp255(v) * 256]; }
};
template <int Width, bool Wrap, bool Lanes>
struct Filtered {
    const Texel* t;
    uint32_t operator()(int32_t u, int32_t v) const
    {
        // Width is the row pitch, so t + i + Width is the texel below. The 16-bit fractions are
        // passed halved, as 0..32767.
        const uint32_t i = Wrap ? ((u >> 16) & 511) + ((v >> 16) & 511) * 512 : Clamp255(u) + Clamp255(v) * 256;
        return BilinearBlendAt<Lanes>(t + i, t + i + Width, (u & 0xFFFF) >> 1, (v & 0xFFFF) >> 1);
    }
};

// Gradients of u, v and w over 16 pixels from the first non-collinear vertex triple.
bool CubeGradients(const RasterPolygon* poly, float g[3], int scale)
{
    (void)scale;
    // d is twice the signed screen area of the triangle. Because x carries the 65536 factor, kf =
    // 65536 / d turns each plane slope into a change per pixel. The factor 16 then gives the
    // change over one 16-pixel step.
    const int count = poly->vertexCount;
    for (int j = 1; j < count; j++) {
        for (int k = j + 1; k < count; k++) {
            const Vertex& a = poly->vertices[0];
            const Vertex& b = poly->vertices[j];
            const Vertex& c = poly->vertices[k];
            const double y12 = (double)b.screenY - c.screenY, y02 = (double)a.screenY - c.screenY;
            const double d = ((double)a.screenX - c.screenX) * y12 - ((double)b.screenX - c.screenX) * y02;
            // Collinear triples are skipped. If every triple is collinear the result is false and
            // the face is not drawn.
            if (d == 0.0) continue;
            const double kf = 65536.0 / d;
            g[0] = (float)(16.0 * kf * (((double)a.u - c.u) * y12 - ((double)b.u - c.u) * y02));
            g[1] = (float)(16.0 * kf * (((double)a.v - c.v) * y12 - ((double)b.v - c.v) * y02));
            g[2] = (float)(16.0 * kf * (((double)a.viewPosition.z - c.viewPosition.z) * y12 -
                                        ((double)b.viewPosition.z - c.viewPosition.z) * y02));
            return true;
        }
    }
    return false;
}

// Rejects infinities, values that are not numbers, and z = 0, because CubeMapper divides by z.
bool PolygonIsFinite(const RasterPolygon* poly)
{
    for (int i = 0; i < poly->vertexCount; i++) {
        const Vertex& v = poly->vertices[i];
        if (!std::isfinite(v.screenX) || !std::isfinite(v.screenY) || !std::isfinite(v.u) ||
            !std::isfinite(v.v) || !std::isfinite(v.viewPosition.z) || v.viewPosition.z == 0.0f)
            return false;
    }
    return true;
}

// The face's rows from the walk's first row on; draws rows first..last - 1.
template <typename Fetch>
void CubeRows(uint32_t* destination, const float* g, Fetch fetch, int first, int last)
{
    const Vertex& topVertex = cubeScan.polygon->vertices[cubeScan.top];
    int row = topVertex.pixelY - 1;
    const int width = ::frame.frameWidth, height = ::frame.frameHeight;
    const int pitch = ::frame.frameStride / 4;
    // The band's rows are clipped to the screen. Rows at or below end finish the face.
    const int top = first > 0 ? first : 0, end = last < height ? last : height;
    for (;;) {
        if (row >= end) return;
        const int xs = cubeScan.startX >> 16;
        // x is the integer part of the 16.16 edges. Rows with n <= 0 draw nothing, but their edges
        // still step.
        int n = (cubeScan.endX >> 16) - xs;
        if (n > 0 && row < top) {
            // Not this band's row: only the last division carries on to the next row.
            double W = cubeScan.w;
            // These rows replay the drawing path's divisions, stepping 16 only while at least 19
            // pixels remain. A drawn row reuses the carried z only where its W is 0.
            double lastW = W != 0 ? W : 0.0;
            W = (float)(W + g[2]);
            if (W != 0) lastW = W;
            for (; n >= 19; n -= 16) {
                W = (float)(W + g[2]);
                if (W != 0) lastW = W;
            }
            if (lastW != 0) cubeScan.z = 65536.0 / lastW;
        } else if (n > 0) {
            // U, V and W hold u/z, v/z and 1/z, which are linear on screen. A true 16.16 texel is
            // divided out every 16 pixels, with linear steps in between.
            double U = cubeScan.u, V = cubeScan.v, W = cubeScan.w;
            if (W != 0) cubeScan.z = 65536.0 / W;
            int32_t u0 = RoundToInt32(U * cubeScan.z), v0 = RoundToInt32(V * cubeScan.z);
            U = (float)(U + g[0]); V = (float)(V + g[1]); W = (float)(W + g[2]);
            if (W != 0) cubeScan.z = 65536.0 / W;
            const bool rowInside = row >= top && row < end;
            uint32_t* out = destination + (ptrdiff_t)row * pitch;
            int x = xs;
            const bool spanInside = rowInside && xs >= 0 && xs + n <= width;
            while (n > 0) {
                const int32_t u1 = RoundToInt32(U * cubeScan.z), v1 = RoundToInt32(V * cubeScan.z);
                int run;
                // A full run is taken only while at least 19 pixels are left, so the last run is
                // 1..18 pixels long. For example 40 pixels give runs of 16, 16 and 8. A run of 17
                // or 18 goes on past u1 at the same rate.
                if (n >= 19) {
                    run = 16;
                    n -= 16;
                    U = (float)(U + g[0]); V = (float)(V + g[1]); W = (float)(W + g[2]);
                    if (W != 0) cubeScan.z = 65536.0 / W;
                } else {
                    run = n;
                    n = 0;
                }
                // The difference is taken unsigned so that wrapping cannot overflow. The
                // arithmetic shift then divides by 16.
                const int32_t du = (int32_t)((uint32_t)u1 - (uint32_t)u0) >> 4;
                const int32_t dv = (int32_t)((uint32_t)v1 - (uint32_t)v0) >> 4;
                // When the whole span lies on screen, the per-pixel x test is dropped.
                if (spanInside) {
                    for (int i = 0; i < run; i++) {
                        out[x + i] = fetch(u0, v0);
                        u0 = (int32_t)((uint32_t)u0 + (uint32_t)du);
                        v0 = (int32_t)((uint32_t)v0 + (uint32_t)dv);
                    }
                } else if (rowInside) {
                    for (int i = 0; i < run; i++) {
                        if (x + i >= 0 && x + i < width) out[x + i] = fetch(u0, v0);
                        u0 = (int32_t)((uint32_t)u0 + (uint32_t)du);
                        v0 = (int32_t)((uint32_t)v0 + (uint32_t)dv);
                    }
                }
                u0 = u1;
                v0 = v1;
                x += run;
            }
        }
        row++;
        // When the end edge runs out it moves on to the next one. If there is none before the
        // bottom vertex, the face is finished.
        if (--cubeScan.endRows > 0) {
            cubeScan.endX = (int32_t)((uint32_t)cubeScan.endX + (uint32_t)cubeScan.endStep);
        } else {
            if (cubeScan.endVertex == cubeScan.bottom || !CubeEndEdge(cubeScan.endVertex)) return;
        }
        if (--cubeScan.startRows > 0) {
            cubeScan.startX = (int32_t)((uint32_t)cubeScan.startX + (uint32_t)cubeScan.startStep);
            // The start edge carries the perspective values down a row along with x.
            cubeScan.u += cubeScan.du;
            cubeScan.v += cubeScan.dv;
            cubeScan.w += cubeScan.dw;
        } else {
            do {
                if (cubeScan.startVertex == cubeScan.bottom) return;
                CubeEdgeStep();
            } while (cubeScan.startRows <= 0);
        }
    }
}

template <typename Fetch>
void CubeMapper(RasterPolygon* poly, uint32_t* destination, float s, Fetch fetch)
{
    const int count = poly->vertexCount;
    // Only faces with 3 to maxPolygonVertices finite vertices are drawn.
    if (count < 3 || count > maxPolygonVertices || !PolygonIsFinite(poly)) return;
    cubeScan.polygon = poly;
    cubeScan.top = cubeScan.bottom = 0;
    for (int i = 1; i < count; i++) {
        // On ties the first vertex found is kept. If top equals bottom, every vertex lies on one
        // pixel row and nothing is drawn.
        if (poly->vertices[i].pixelY < poly->vertices[cubeScan.top].pixelY) cubeScan.top = i;
        else if (poly->vertices[i].pixelY > poly->vertices[cubeScan.bottom].pixelY) cubeScan.bottom = i;
    }
    if (cubeScan.top == cubeScan.bottom) return;

    for (int i = 0; i < count; i++) {
        Vertex& v = poly->vertices[i];
        // The vertices are rewritten in place. For example u 1 at z 254 becomes 511/254 with W
        // 1/254, and in CubeRows (u/z) * 65536 / W comes back as texel 511 in 16.16.
        const float w = (float)(1.0 / (double)v.viewPosition.z);
        v.viewPosition.z = w;
        v.u = (float)((double)v.u * w * s);
        v.v = (float)((double)v.v * w * s);
    }

    // A flat first edge starts at its upper vertex with zero steps.
    const Vertex& topVertex = poly->vertices[cubeScan.top];
    // screenX is already in 16.16, so truncating it gives a 16.16 starting x.
    cubeScan.endX = cubeScan.startX = TruncToInt32(topVertex.screenX);
    cubeScan.endStep = cubeScan.startStep = 0;
    cubeScan.u = topVertex.u; cubeScan.v = topVertex.v; cubeScan.w = topVertex.viewPosition.z;
    cubeScan.du = cubeScan.dv = cubeScan.dw = 0;

    // The end edge is found first. If no edge backward from the top vertex covers a row, the face
    // is empty.
    if (!CubeEndEdge(cubeScan.top)) return;
    cubeScan.startVertex = cubeScan.top;
    do {
        if (cubeScan.startVertex == cubeScan.bottom) return;
        CubeEdgeStep();
    } while (cubeScan.startRows <= 0);

    float g[3];
    if (!CubeGradients(poly, g, 0)) return;
    // A recorded face: this band's rows of it; drawn at once: all of them.
    CubeRows(destination, g, fetch, RasterRowFirst(), RasterRowLimit());
}

}  // namespace

void DrawCubeFace512(RasterPolygon* polygon, uint32_t* destination)
{
    // s = 511 spans the 512-texel picture. The 256 drawers use 255.
    CubeMapper(polygon, destination, 511.0f, Nearest512{(const Texel*)polygon->texture});
}
void DrawCubeFace512Filtered(RasterPolygon* polygon, uint32_t* destination)
{
    const Texel* t = (const Texel*)polygon->texture;
    // The lane-wise bilinear blend is picked only when SSE2 is present.
    if (simdLevel >= SIMD_SSE2) CubeMapper(polygon, destination, 511.0f, Filtered<512, true, true>{t});
    else CubeMapper(polygon, destination, 511.0f, Filtered<512, true, false>{t});
}
void DrawCubeFace256(RasterPolygon* polygon, uint32_t*)
{
    CubeMapper(polygon, ::frame.frameBuffer, 255.0f, Nearest256{(const Texel*)polygon->texture});
}
void DrawCubeFace256Filtered(RasterPolygon* polygon, uint32_t*)
{
    const Texel* t = (const Texel*)polygon->texture;
    if (simdLevel >= SIMD_SSE2) CubeMapper(polygon, ::frame.frameBuffer, 255.0f, Filtered<256, false, true>{t});
    else CubeMapper(polygon, ::frame.frameBuffer, 255.0f, Filtered<256, false, false>{t});
}

void PlaceCubeFaces(CubeSet* set, Texel* pictures, int faceSize)
{
    // The faces sit one after another in a single block of faceSize^2 texels each. Only the model
    // positions and u, v are set here; DrawCubeSet fills in the view positions every frame.
    set->cubeFaceCount = 6;
    set->faceSize = faceSize;
    set->pictures = pictures;
    const size_t slot = (size_t)faceSize * faceSize;
    for (int face = 0; face < 6; face++) {
        RasterPolygon& poly = set->cubeFaces[face];
        poly.texture = pictures + slot * face;
        poly.vertexCount = 4;
        poly.polyFlags = 0;
        for (int i = 0; i < 4; i++) {
            const CubeVertexDef& d = cubeGeometry[face][i];
            poly.vertices[i].position = {d.x, d.y, d.z};
            poly.vertices[i].u = d.u;
            poly.vertices[i].v = d.v;
        }
    }
}

void SetUpCubeSet(CubeSet* set, const char* directory, int faceSize)
{
    // A disabled set allocates and loads nothing.
    if (set->cubeEnabled == 0) return;
    LogPrintf("\nSetting up cube...\n");
    const size_t slot = (size_t)faceSize * faceSize;
    // A spare row (and one texel) after the block keeps the filtered mappers'
    // lower and right neighbours of the last face inside memory we own.
    Texel* pictures = (Texel*)AllocAligned256K((slot * 6 + faceSize + 1) * sizeof(Texel));
    FillDwords(pictures, 0x0000FF00, slot * 4);
    PlaceCubeFaces(set, pictures, faceSize);
    for (int face = 0; face < 6; face++) {
        char name[256];
        // Builds the name as directory\picture. LoadJpeg looks it up under settings.mapDirectory.
        snprintf(name, sizeof name, "%s\\%s", directory, cubePictureNames[face]);
        LoadJpeg(settings.mapDirectory, name, pictures + slot * face, faceSize, faceSize);
    }
}

void ProjectCubeVertex(Vertex& v)
{
    // pixelY is the first pixel row at or below the vertex; for example screenY 99.3 gives 100.
    // pixelX is taken before screenX becomes 16.16, the form the mappers' edges use.
    const double w = 1.0 / (double)v.viewPosition.z;
    v.screenX = (float)((double)projection.focalX * v.viewPosition.x * w + projection.centreX);
    v.screenY = (float)((double)projection.focalY * v.viewPosition.y * w + projection.centreY);
    v.pixelY = CeilToInt32(v.screenY);
    v.pixelX = TruncToInt32(v.screenX);
    v.screenX = v.screenX * 65536.0f;
}

namespace {

// The index is 2 for 512-texel faces plus 1 when filtered; for example 3 is the filtered 512
// drawer.
void (*const faceDrawers[4])(RasterPolygon*, uint32_t*) = {
    DrawCubeFace256, DrawCubeFace256Filtered, DrawCubeFace512, DrawCubeFace512Filtered};

void DrawRecordedFace(RasterPolygon* polygon, double drawer, void* destination)
{
    // The drawer index travels through the recorded call as a double and is truncated back to an
    // int here.
    faceDrawers[(int)drawer](polygon, (uint32_t*)destination);
}

}  // namespace

void DrawCubeSet(const Matrix34& view, CubeSet* set, uint32_t* destination)
{
    // Without pictures the frame is cleared to 0. Pending recorded raster work is finished first,
    // before the direct fill.
    if (set->cubeEnabled == 0 || !set->pictures) {
        FinishRasterFlush();
        FillDwords(destination, 0, (size_t)::frame.frameWidth * ::frame.frameHeight);
        return;
    }
    Count(CountCubeFrames);
    const float(*m)[4] = view.m;
    // Each face is rotated with no translation, so the cube stays centred on the eye. It is then
    // clipped against the four view planes, projected, tested for facing, and drawn or recorded.
    for (int face = 0; face < set->cubeFaceCount; face++) {
        RasterPolygon& poly = set->cubeFaces[face];
        for (int i = 0; i < poly.vertexCount; i++) {
            Vertex& v = poly.vertices[i];
            const double x = v.position.x, y = v.position.y, z = v.position.z;
            v.viewPosition.x = (float)(m[0][0] * x + m[0][1] * y + m[0][2] * z);
            v.viewPosition.y = (float)-(m[1][0] * x + m[1][1] * y + m[1][2] * z);
            v.viewPosition.z = (float)(m[2][0] * x + m[2][1] * y + m[2][2] * z);
        }
        // The four clips alternate between the two work polygons, so the final result lands in
        // work[1].
        ClipToEyePlane(&poly, &set->work[0], &projection.viewPlanes[0].x);
        ClipToEyePlane(&set->work[0], &set->work[1], &projection.viewPlanes[1].x);
        ClipToEyePlane(&set->work[1], &set->work[0], &projection.viewPlanes[2].x);
        ClipToEyePlane(&set->work[0], &set->work[1], &projection.viewPlanes[3].x);
        RasterPolygon& out = set->work[1];
        // The drawers read the picture from the polygon they are handed, so the face's picture and
        // flags are copied onto the clipped copy.
        out.texture = poly.texture;
        out.polyFlags = poly.polyFlags;
        // Fewer than 3 vertices means the face lies wholly outside the view.
        if (out.vertexCount < 3) continue;
        for (int i = 0; i < out.vertexCount; i++) ProjectCubeVertex(out.vertices[i]);
        const Vertex &a = out.vertices[0], &b = out.vertices[1], &c = out.vertices[2];
        // This is the cross product of two screen edges meeting at b. The negated test also skips
        // a value that is not a number.
        const double facing = ((double)a.screenX - b.screenX) * ((double)c.screenY - b.screenY) -
                              ((double)c.screenX - b.screenX) * ((double)a.screenY - b.screenY);
        if (!(facing >= 0)) continue;
        // In a batch being recorded the face is recorded with it and drawn in its bands.
        const int drawer = (set->faceSize == 512 ? 2 : 0) + (set->cubeFiltered ? 1 : 0);
        // When no batch is being recorded, the face is drawn at once.
        if (!RecordRasterCall(DrawRecordedFace, &out, drawer, destination)) faceDrawers[drawer](&out, destination);
    }
}
