// Face set-up, clipping against the view pyramid, and the drawing order of a
// frame: opaque lists object by object, then the sorted faces farthest first.
#include "render/faces.h"
#include <cmath>
#include <cstddef>
#include "core/counters.h"
#include "core/frame.h"
#include "render/raster.h"
#include "render/transform.h"

RasterPolygon clipScratch[2];

// The face polygon being set up, and a copy of a ClipToView input that already
// lies in a scratch record.
static RasterPolygon facePolygon;
static RasterPolygon clipInput;

static constexpr float clipThreshold = 0.0001f;

bool FaceVisible(Face* face)
{
    face->faceFlags &= ~(FaceCulled | OutcodeMask);
    const uint32_t fa = face->a->vertexFlags, fb = face->b->vertexFlags, fc = face->c->vertexFlags;
    const uint32_t oa = fa & OutcodeMask, ob = fb & OutcodeMask, oc = fc & OutcodeMask;
    if ((oa & ob & oc) || ((fa | fb | fc) & VertexNotFinite)) {
        face->faceFlags |= FaceCulled;
        return false;
    }
    const uint32_t all = oa | ob | oc;
    face->faceFlags |= all;
    const Vertex& a = *face->a;
    const Vertex& b = *face->b;
    const Vertex& c = *face->c;
    // The screen test and the view-space test agree; the view-space one also
    // serves when a vertex grazing the eye plane projected beyond float range.
    // Collinear corners: s = 0 counts as facing the eye (the filler finds no
    // area); in view space the zero normal gives a cosine of 0, turned away.
    const double s = ((double)c.screenY - b.screenY) * ((double)a.screenX - b.screenX) -
                     ((double)c.screenX - b.screenX) * ((double)a.screenY - b.screenY);
    bool towards;
    if ((all & OutBehind) || !std::isfinite(s)) {
        Vec3 n;
        VecTriangleNormal(a.viewPosition, b.viewPosition, c.viewPosition, n);
        towards = VecCosine(n, a.viewPosition) > 0;
    } else {
        towards = s >= 0;
    }
    if (towards) return true;
    if (face->faceFlags & FaceTwoSided) {
        Vertex* t = face->a;
        face->a = face->b;
        face->b = t;
        return true;
    }
    face->faceFlags |= FaceCulled;
    return false;
}

static void StartPolygon(RasterPolygon& p, const Face* face)
{
    p.vertexCount = 3;
    p.polyFlags = face->faceFlags;
    p.texture = nullptr;
    p.envTexture = nullptr;
    p.vertices[0] = *face->a;
    p.vertices[1] = *face->b;
    p.vertices[2] = *face->c;
}

// Seam repair, wrap fix, clipping and the filler: the part shared by both paths.
static void FinishPolygon(RasterPolygon* p, Material* material)
{
    if (p->polyFlags & FaceWrapFix) FixTextureWrap(p);
    if (p->polyFlags & OutcodeMask) p = ClipToView(p);
    SelectRasterizer(p, material);
}

void DrawObjectLists(SceneInfo* scene)
{
    for (uint32_t i = 0; i < scene->drawListACount; i++)
        if (scene->drawListA[i].objectIndex < scene->objectCount)
            DrawObject(scene, &scene->objects[scene->drawListA[i].objectIndex]);
    for (uint32_t i = 0; i < scene->drawListBCount; i++)
        if (scene->drawListB[i].objectIndex < scene->objectCount)
            DrawObject(scene, &scene->objects[scene->drawListB[i].objectIndex]);
}

void DrawObject(SceneInfo*, SceneObject* object)
{
    if (object->flags & (ObjectNeverDrawn | ObjectHidden)) return;
    if (!object->faces) return;
    for (uint32_t i = 0; i < object->faceCount; i++) {
        Face* face = &object->faces[i];
        if (!FaceVisible(face)) continue;
        RasterPolygon& p = facePolygon;
        StartPolygon(p, face);
        if (Material* m = face->material) {
            for (int k = 0; k < 3; k++) {
                p.vertices[k].v += m->vOffset;
                p.vertices[k].u += m->uOffset;
            }
        }
        FinishPolygon(&p, face->material);
    }
}

void CollectSortedFaces(SceneInfo* scene, SceneObject* object)
{
    if (!object->faces) return;
    for (uint32_t i = 0; i < object->faceCount; i++) {
        Face* face = &object->faces[i];
        if (!FaceVisible(face)) continue;
        // faceTotal is the list's size by the file; faces beyond it, or beyond
        // what was allocated, are not drawn.
        if (!scene->sortList || scene->sortListCount >= scene->faceTotal ||
            scene->sortListCount >= scene->sortListCapacity)
            continue;
        const double z = (double)face->a->viewPosition.z + face->b->viewPosition.z + face->c->viewPosition.z;
        scene->sortList[scene->sortListCount++] = {TruncToInt32(z), face};
    }
}

void DrawSortedFaces(SceneInfo* scene)
{
    scene->sortListCount = 0;
    for (uint32_t i = 0; i < scene->drawListCCount; i++)
        if (scene->drawListC[i].objectIndex < scene->objectCount)
            CollectSortedFaces(scene, &scene->objects[scene->drawListC[i].objectIndex]);
    if (scene->sortListCount > 1) SortDescending(scene->sortList, 0, (int)scene->sortListCount - 1);
    for (uint32_t i = 0; i < scene->sortListCount; i++) {
        const Face* face = scene->sortList[i].face;
        StartPolygon(facePolygon, face);
        Count(CountSortedFaces);
        FinishPolygon(&facePolygon, face->material);
    }
}

static void FixCoordinate(RasterPolygon* p, size_t offset)
{
    auto at = [&](int i) -> float& { return *(float*)((char*)&p->vertices[i] + offset); };
    float lo = at(0), hi = at(0);
    for (int i = 1; i < p->vertexCount; i++) {
        if (at(i) > hi) hi = at(i);
        else if (at(i) < lo) lo = at(i);
    }
    const double span = (double)hi - lo;
    if (!(span > 0.8)) return;
    const double k = std::ceil(span);
    for (int i = 0; i < p->vertexCount; i++)
        if (at(i) < 0.5f) at(i) = (float)(at(i) + k);
}

void FixTextureWrap(RasterPolygon* polygon)
{
    FixCoordinate(polygon, offsetof(Vertex, u));
    FixCoordinate(polygon, offsetof(Vertex, v));
}

static float Lerp(float a, float b, double f) { return (float)(a + f * ((double)b - a)); }

static Vec3 Lerp(const Vec3& a, const Vec3& b, double f) { return {Lerp(a.x, b.x, f), Lerp(a.y, b.y, f), Lerp(a.z, b.z, f)}; }

// Sutherland-Hodgman against one plane through the eye. Inside means a
// distance of at least the threshold. A polygon with a distance that is not
// finite has no place to cut and comes out empty. The output never
// grows past maxPolygonVertices (a convex input gains at most one vertex).
template <bool Light>
static void ClipStage(const RasterPolygon* in, RasterPolygon* out, const Vec3& n)
{
    float d[maxPolygonVertices];
    const int count = in->vertexCount < 0 ? 0 : in->vertexCount > maxPolygonVertices ? maxPolygonVertices
                                                                                       : in->vertexCount;
    out->polyFlags = in->polyFlags;
    out->texture = in->texture;
    out->envTexture = in->envTexture;
    out->vertexCount = 0;
    for (int i = 0; i < count; i++) {
        d[i] = VecDot(n, Light ? in->vertices[i].lightPosition : in->vertices[i].viewPosition);
        if (!std::isfinite(d[i])) return;   // no place to cut: the polygon is dropped
    }
    int o = 0;
    for (int i = 0; i < count; i++) {
        const int j = i + 1 == count ? 0 : i + 1;
        const bool insideI = d[i] >= clipThreshold, insideJ = d[j] >= clipThreshold;
        if (insideI && o < maxPolygonVertices) out->vertices[o++] = in->vertices[i];
        if (insideI != insideJ && o < maxPolygonVertices) {
            const Vertex& a = in->vertices[i];
            const Vertex& b = in->vertices[j];
            const double f = ((double)clipThreshold - d[i]) / ((double)d[j] - d[i]);
            Vertex& v = out->vertices[o++];
            v = a;
            v.viewPosition = Lerp(a.viewPosition, b.viewPosition, f);
            v.lightPosition = Lerp(a.lightPosition, b.lightPosition, f);
            if (Light) {
                v.vertexFlags = LightClippedVertex;
            } else {
                v.u = Lerp(a.u, b.u, f);
                v.v = Lerp(a.v, b.v, f);
                v.secondU = Lerp(a.secondU, b.secondU, f);
                v.secondV = Lerp(a.secondV, b.secondV, f);
                v.red = Lerp(a.red, b.red, f);
                v.green = Lerp(a.green, b.green, f);
                v.blue = Lerp(a.blue, b.blue, f);
                v.vertexFlags = ClippedVertex;
            }
        }
    }
    for (int i = 0; i < count; i++) out->clipDistances[i] = d[i];
    out->vertexCount = o;
}

void ClipToPlane(const RasterPolygon* input, RasterPolygon* output, const Vec3& normal)
{
    ClipStage<false>(input, output, normal);
}

void ClipToLightPlane(const RasterPolygon* input, RasterPolygon* output, const Vec3& normal)
{
    ClipStage<true>(input, output, normal);
}

bool ProjectToScreen(Vertex& vertex)
{
    const Vec3& p = vertex.viewPosition;
    if (!(p.z > 0)) return false;
    const double w = 1.0 / p.z;
    double sx = (double)projection.focalX * p.x * w + projection.centreX;
    double sy = (double)projection.focalY * p.y * w + projection.centreY;
    // The clip planes lie a little inside the screen, so these only catch
    // rounding in the clipper; they keep every span and row on the screen.
    if (!(sx >= 0.0)) sx = 0.0;
    if (sx > frame.frameWidth) sx = frame.frameWidth;
    if (!(sy > 0.0009765625)) sy = 0.0009765625;
    const double lowest = DefaultFrameSize() ? frame.frameHeight : frame.frameHeight + 0.5;
    if (sy > lowest) sy = lowest;
    vertex.screenY = (float)sy;
    vertex.pixelY = CeilToInt32(sy);
    vertex.pixelX = TruncToInt32(sx);
    vertex.screenX = (float)(sx * 65536.0);
    return true;
}

RasterPolygon* ClipToView(RasterPolygon* polygon)
{
    static const uint32_t planeBits[4] = {OutLeft, OutRight, OutTop, OutBottom};
    const uint32_t flags = polygon->polyFlags;
    RasterPolygon* in = polygon;
    if (in == &clipScratch[0] || in == &clipScratch[1]) {
        clipInput = *in;
        in = &clipInput;
    }
    int stage = 0;
    for (int k = 0; k < 4; k++) {
        if (!(flags & OutBehind) && !(flags & planeBits[k])) continue;
        RasterPolygon* out = &clipScratch[stage++ & 1];
        ClipToPlane(in, out, projection.viewPlanes[k]);
        in = out;
    }
    if (stage == 0) return polygon;
    Count(CountClippedFaces);
    for (int i = 0; i < in->vertexCount; i++) {
        Vertex& v = in->vertices[i];
        if ((v.vertexFlags & ClippedVertex) && !ProjectToScreen(v)) {
            in->vertexCount = 0;     // cannot happen after the planes; drawn as nothing
            break;
        }
    }
    in->polyFlags = flags;
    return in;
}

void SelectRasterizer(RasterPolygon* polygon, Material* material)
{
    if (!material) return;
    const uint32_t f = material->materialFlags;
    Texel* one = material->map1.image;
    Texel* two = material->map2.image;
    // A kind that needs an image which is not there draws nothing.
    if (material->shading == 2) {
        if (f & MaterialMapOne) {
            if (!one) return;
            polygon->texture = one;
            DrawLitTexturedPolygon(polygon);
        } else {
            DrawGouraudPolygon(polygon);
        }
    } else if ((f & MaterialMapTwo) && (f & MaterialMapOne)) {
        if (!one || !two) return;
        polygon->texture = one;
        polygon->envTexture = two;
        DrawDualTexturedPolygon(polygon);
    } else if (f & MaterialMapTwo) {
        if (!two) return;
        polygon->texture = two;
        DrawTexturedPolygon(polygon);
    } else {
        polygon->texture = one;
        if (one) DrawTexturedPolygon(polygon);
    }
}
