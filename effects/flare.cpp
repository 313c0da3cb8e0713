// Lens flare and spot flare: octagonal sprites at a fixed depth in view space,
// clipped to the view pyramid and added into the finished picture.
#include "effects/flare.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/counters.h"
#include "core/fixedpoint.h"
#include "core/frame.h"
#include "core/log.h"
#include "effects/zoomfill.h"
#include "resources/jpeg.h"

namespace {

// 0.414 is close to the square root of 2 minus 1, so the eight points below, set on a square of
// half-side 1, form a near-regular octagon whose sides are all about 0.828 long.
constexpr float octagonSide = 0.414f;
// The corners run around the square from the left side, so edges join neighbours and the last one
// closes back to the first.
const float unitOctagon[8][2] = {
    {-1, -octagonSide}, {-1, octagonSide}, {-octagonSide, 1}, {octagonSide, 1},
    {1, octagonSide},   {1, -octagonSide}, {octagonSide, -1}, {-octagonSide, -1},
};
// The spot sprite is 30 units in radius and sits 1000 units deep, so its size on screen is 30 x
// focal / 1000 pixels however far away the light is.
constexpr float spotRadius = 30.0f;
constexpr float spotDepth = 1000.0f;
constexpr float spotConeAngle = 105.0f;

// Each sprite is clipped from its polygon into its own pair of work polygons, which take turns as
// source and target through the four clips.
struct FlareState {
    Texel* spotImage;
    RasterPolygon spotPolygon;
    RasterPolygon spotWork[2];
    Texel* lensImages;              // eight 256 x 256 slots
    RasterPolygon lensPolygons[7];
    RasterPolygon lensWork[2];
    Vec3 centre;
    Vec3 elements[7];
};
FlareState flare;

// u and v map the unit corners from -1..1 onto 0..1 of the image, so corner (-1, -0.414) samples
// (0, 0.293); z is 0.01 rather than 0.
void BuildOctagon(RasterPolygon* poly, float radius, const Texel* image)
{
    poly->vertexCount = 8;
    poly->polyFlags = FaceAdditive;
    poly->texture = image;
    for (int i = 0; i < 8; i++) {
        Vertex& v = poly->vertices[i];
        v.position = {unitOctagon[i][0] * radius, unitOctagon[i][1] * radius, 0.01f};
        v.u = (unitOctagon[i][0] + 1.0f) * 0.5f;
        v.v = (unitOctagon[i][1] + 1.0f) * 0.5f;
    }
}

// pixelX is truncated from the plain screen x before screenX is turned into 16.16 fixed point,
// while screenY stays plain; pixelY rounds up to the first pixel row at or below the vertex.
void ProjectSpriteVertex(Vertex& v)
{
    const double x = v.viewPosition.x, y = v.viewPosition.y, z = v.viewPosition.z;
    v.screenX = (float)(projection.focalX * x / z + projection.centreX);
    v.screenY = (float)(projection.focalY * y / z + projection.centreY);
    v.pixelX = TruncToInt32(v.screenX);
    v.pixelY = CeilToInt32(v.screenY);
    v.screenX = v.screenX * 65536.0f;
}

// Wraps the last index to 0, which closes the edge from the last vertex back to the first.
int Next(int i, int count) { return i + 1 < count ? i + 1 : 0; }

// Light test and screen position shared by the three draws; P is the light in view space.
bool FlareVisible(const Matrix34& view, SpotLight* light, float coneAngle, bool depthTest, Vec3& p)
{
    if (!light) return false;
    TransformPoint(view, light->position, p);
    // The y flip puts the light in the same up-down sense as the sprite vertices, which are
    // negated nowhere else.
    p.y = -p.y;
    if (!(p.z > 0.0f)) return false;
    Vec3 t, d;
    TransformPoint(view, light->target, t);
    t.y = -t.y;
    VecSubtract(p, t, d);
    VecNormalise(d, d);
    // 0.0174533 turns degrees into radians, and the test passes when the unit vector from target
    // to light has a z of at least cos(coneAngle); for 105 degrees that bound is about -0.259.
    if (std::cos((double)coneAngle * 0.0174533) > (double)d.z) return false;
    const int sx = CeilToInt32((double)projection.focalX * p.x / p.z + projection.centreX);
    const int sy = CeilToInt32((double)projection.focalY * p.y / p.z + projection.centreY);
    // The light's pixel must lie strictly inside the frame, so column 0, row 0 and the far edges
    // all fail.
    if (!(sx > 0 && sx < ::frame.frameWidth && sy > 0 && sy < ::frame.frameHeight)) return false;
    if (depthTest) {
        // The plane is indexed in pixels, so the byte stride is divided by 4.
        const uint32_t zs = DepthPlane()[(size_t)sy * (::frame.frameStride / 4) + sx];
        // Passes only when the stored depth exceeds (z - flareDepthMargin) x 16384.
        if (!((double)zs > ((double)p.z - settings.flareDepthMargin) * 16384.0)) return false;
    }
    return true;
}

// Places the sprite at `centre` (vertices scaled by k), clips and fills it.
void DrawSprite(RasterPolygon* sprite, RasterPolygon work[2], const Vec3& centre, float k)
{
    for (int i = 0; i < sprite->vertexCount; i++) {
        Vertex& v = sprite->vertices[i];
        v.viewPosition.x = (float)((double)k * v.position.x + centre.x);
        v.viewPosition.y = (float)((double)k * v.position.y + centre.y);
        v.viewPosition.z = (float)((double)k * v.position.z + centre.z);
        if (v.viewPosition.z > 0.0f) ProjectSpriteVertex(v);
    }
    // The four clips alternate work[0] and work[1], so the result ends up in work[1].
    ClipToEyePlane(sprite, &work[0], &projection.viewPlanes[0].x);
    ClipToEyePlane(&work[0], &work[1], &projection.viewPlanes[1].x);
    ClipToEyePlane(&work[1], &work[0], &projection.viewPlanes[2].x);
    ClipToEyePlane(&work[0], &work[1], &projection.viewPlanes[3].x);
    RasterPolygon* out = &work[1];
    // Texture and flags are copied here because ClipToEyePlane leaves them unset.
    out->texture = sprite->texture;
    out->polyFlags = sprite->polyFlags;
    if (out->vertexCount < 3) return;
    for (int i = 0; i < out->vertexCount; i++) ProjectSpriteVertex(out->vertices[i]);
    const Vertex &a = out->vertices[0], &b = out->vertices[1], &c = out->vertices[2];
    // This is the 2D cross product of a - b and c - b. Only screenX carries the factor 65536, and
    // that scales the product without changing its sign, so a zero or positive result means the
    // winding that gets drawn.
    const double facing = ((double)a.screenX - b.screenX) * ((double)c.screenY - b.screenY) -
                          ((double)c.screenX - b.screenX) * ((double)a.screenY - b.screenY);
    if (facing >= 0) {
        Count(CountSprites);
        DrawAdditiveSprite(out);
    }
}

}  // namespace

void ClipToEyePlane(const RasterPolygon* source, RasterPolygon* destination, const float normal[3])
{
    const int count = source->vertexCount;
    // The signed distances are cached in the source polygon, so the source is written to despite
    // being const.
    RasterPolygon* src = const_cast<RasterPolygon*>(source);
    for (int i = 0; i < count; i++) {
        const Vec3& p = source->vertices[i].viewPosition;
        src->clipDistances[i] = (float)((double)normal[0] * p.x + (double)normal[1] * p.y + (double)normal[2] * p.z);
    }
    int out = 0;
    for (int i = 0; i < count && out < maxPolygonVertices; i++) {
        const int j = Next(i, count);
        const float di = source->clipDistances[i], dj = source->clipDistances[j];
        // A vertex counts as inside from a distance of 0.0001 up, so points lying exactly on the
        // plane are cut.
        const bool insideI = di >= 0.0001f, insideJ = dj >= 0.0001f;
        if (insideI) destination->vertices[out++] = source->vertices[i];
        if (insideI != insideJ && out < maxPolygonVertices) {
            // t puts the new vertex where the distance equals 0.0001. For example, di = 1 and dj =
            // -1 give t = 0.49995. Output stops at maxPolygonVertices.
            const double t = (0.0001f - (double)di) / ((double)dj - (double)di);
            const Vertex& a = source->vertices[i];
            const Vertex& b = source->vertices[j];
            Vertex& v = destination->vertices[out++];
            v.viewPosition.x = (float)(a.viewPosition.x + ((double)b.viewPosition.x - a.viewPosition.x) * t);
            v.viewPosition.y = (float)(a.viewPosition.y + ((double)b.viewPosition.y - a.viewPosition.y) * t);
            v.viewPosition.z = (float)(a.viewPosition.z + ((double)b.viewPosition.z - a.viewPosition.z) * t);
            v.u = (float)(a.u + ((double)b.u - a.u) * t);
            v.v = (float)(a.v + ((double)b.v - a.v) * t);
        }
    }
    destination->vertexCount = out;
}

// The sprites use the zoomer's scan converter with its rounding rules.
void SpriteEdgeStep()
{
    ZoomerScanState().rounded = 1;
    ZoomerEdgeStep();
}

void DrawAdditiveSprite(RasterPolygon* polygon) { DrawSpriteSpans(polygon); }

void SetUpSpotFlare()
{
    LogPrintf("Setting up flare...\n");
    // This allocates 262144 bytes for one 256 x 256 image of four-byte texels.
    flare.spotImage = (Texel*)AllocAligned256K(262144);
    LoadJpeg(settings.mapDirectory, "lens\\flare00.jpg", flare.spotImage, 256, 256);
    BuildOctagon(&flare.spotPolygon, spotRadius, flare.spotImage);
}

void SetUpLensFlare()
{
    // The texel block comes after this check, so with the switch off lensImages stays null and
    // DrawLensElements returns early.
    if (settings.flareSwitch == 0) return;
    LogPrintf("Setting up lensflare...\n");
    flare.lensImages = (Texel*)AllocAligned256K(8 * 262144);
    FillDwords(flare.lensImages, 0x00FF0000, 262144);
    for (int e = 0; e < 7; e++) {
        char name[32];
        snprintf(name, sizeof name, "lens\\lens%02d.jpg", e);
        LoadJpeg(settings.mapDirectory, name, flare.lensImages + e * 65536, 256, 256);
    }
    flare.centre.x = flare.centre.y = 0.0f;
    for (int e = 0; e < 7; e++) {
        // The sizes are scaled in place in settings, so each further call scales them again.
        settings.lensElementSizes[e] *= settings.lensElementScale;
        BuildOctagon(&flare.lensPolygons[e], settings.lensElementSizes[e], flare.lensImages + e * 65536);
    }
}

// There is no depth test here; the sprite sits on the ray to the light at spotDepth.
void DrawSpotFlare(const Matrix34& view, SpotLight* light)
{
    Vec3 p;
    if (!flare.spotImage || !FlareVisible(view, light, spotConeAngle, false, p)) return;
    Count(CountSpotFlares);
    const Vec3 s = {(float)(spotDepth * (double)p.x / p.z), (float)(spotDepth * (double)p.y / p.z), spotDepth};
    DrawSprite(&flare.spotPolygon, flare.spotWork, s, 1.0f);
}

static void DrawLensElements(const Matrix34& view, SpotLight* light, float scale, bool depthTest)
{
    if (settings.flareSwitch == 0 || !flare.lensImages) return;
    Vec3 p;
    if (!FlareVisible(view, light, settings.flareConeAngle, depthTest, p)) return;
    Count(CountLensFlares);
    // The light pushed out to flare depth and the step between elements stay in
    // double; only the stored centre and element positions are rounded.
    const double depth = settings.flareDepth;
    // l is the light pushed along its ray to flareDepth. The elements lie on the line from the
    // centre c to l, and d is one third of that line.
    const double l[3] = {depth * p.x / p.z, depth * p.y / p.z, depth};
    // The centre's depth comes from settings on every draw; its x and y stay at the 0 set during
    // setup.
    flare.centre.z = settings.lensCentreFactor * settings.flareDepth;
    const double c[3] = {flare.centre.x, flare.centre.y, flare.centre.z};
    // This is the float nearest 1/3, widened, so d is not an exact third.
    const double third = 0.33333334f;
    const double d[3] = {(l[0] - c[0]) * third, (l[1] - c[1]) * third, (l[2] - c[2]) * third};
    // Element 0 sits on the light. Factors 2 and 1 put elements at two thirds and one third of the
    // way from the centre, 0 puts one at the centre, and -1 to -3 mirror elements past it. For l =
    // (300, 0, D) and c = (0, 0, C), element 1 lands at x = 200.
    const double factors[7] = {0, 2, 1, 0, -1, -2, -3};
    flare.elements[0] = {(float)l[0], (float)l[1], (float)l[2]};
    for (int e = 1; e < 7; e++)
        flare.elements[e] = {(float)(c[0] + factors[e] * d[0]), (float)(c[1] + factors[e] * d[1]),
                             (float)(c[2] + factors[e] * d[2])};
    // scale multiplies each sprite's size only; the element positions stay as computed.
    for (int e = 0; e < 7; e++) DrawSprite(&flare.lensPolygons[e], flare.lensWork, flare.elements[e], scale);
}

// This version skips the depth test.
void DrawLensFlareScaled(const Matrix34& view, SpotLight* light, float scale)
{
    DrawLensElements(view, light, scale, false);
}

void DrawLensFlare(const Matrix34& view, SpotLight* light)
{
    DrawLensElements(view, light, 1.0f, true);
}

// The pointer is into static state that the next lens flare draw overwrites.
const Vec3* LensFlareElements() { return flare.elements; }

