// The zoomer part. Its pictures are 512 texels wide so the zoomer fillers
// address them with shifts; they are placed without a camera, the world
// matrix and a fixed scale giving screen positions directly.
#include "parts/zoomer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "anim/update.h"
#include "core/counters.h"
#include "core/fixedpoint.h"
#include "core/frame.h"
#include "core/log.h"
#include "effects/clouds.h"
#include "effects/crossfade.h"
#include "effects/cube.h"
#include "effects/fadeblur.h"
#include "effects/flare.h"
#include "effects/zoomfill.h"
#include "parts/precalc.h"
#include "render/raster.h"
#include "render/view.h"
#include "resources/jpeg.h"
#include "scene/scn.h"

SceneInfo zoomerScene;
ZoomerState zoomer;
uint32_t* zoomerSideBuffer;

namespace {

constexpr float lastZoomerSceneFrame = 1464.0f;     // from here on only the sky box
constexpr float filteredUntilFrame = 300.0f;
constexpr float greyThird = 0.33333334f;             // 0x3EAAAAAB

void CopyVertex(const Vertex& from, Vertex& to) { to = from; }

// Screen position of a vertex from its view offsets, as the projection makes it.
void PlaceClippedVertex(Vertex& v)
{
    v.screenX = (float)((double)projection.centreX + (double)v.viewPosition.x);
    v.screenY = (float)((double)projection.centreY + (double)v.viewPosition.y);
    v.pixelY = CeilToInt32(v.screenY);
    v.pixelX = TruncToInt32(v.screenX);
    v.screenX = v.screenX * 65536.0f;
}

// The cloud faces a seek passed over, to be drawn into the side picture at
// its end: per frame its cloud layers and its clipped polygons.
struct PassedCloudFrame {
    CloudLayers layers;
    size_t firstPolygon, polygonCount;
};
std::vector<PassedCloudFrame> passedFrames;
std::vector<RasterPolygon> passedPolygons;

// What DrawObjectFaces does with a frame's faces: draws them, keeps the cloud
// faces for SettleZoomer, or marks the pixels the pictures cover.
enum FaceWork { FacesDrawn, CloudFacesKept, FacesCovered };

// Cloud texels have a zero fourth byte, so this value marks a pixel no face took.
constexpr uint32_t untaken = 0xFF000000u;

// The plane FacesCovered marks; unknown once a face is drawn by another
// filler, whose pixels are not worked out.
struct CoverPass {
    uint32_t* plane;
    bool unknown;
};
CoverPass cover;

bool SideBufferFits()
{
    return zoomerSideBuffer &&
           (size_t)frame.frameWidth * (size_t)frame.frameHeight * 4 <= zoomer.sideBufferBytes;
}

// The 512-wide fillers may only run on the zoomer's own picture slots.
bool IsPictureSlot(const Texel* image)
{
    return image && zoomer.mapBlock && image >= zoomer.mapBlock &&
           image < zoomer.mapBlock + (size_t)zoomer.mapSlots * zoomerSlotTexels;
}

void AppendEntry(DrawEntry* list, uint32_t& count, uint32_t capacity, const SceneObject& object, uint32_t index)
{
    if (!list || count >= capacity) return;
    list[count].depthKey = TruncToInt32(object.viewCentre.z);
    list[count].objectIndex = index;
    ++count;
}

void DrawObjectFaces(SceneInfo* scene, SceneObject* object, FaceWork work);

void DrawList(SceneInfo* scene, const DrawEntry* list, uint32_t count, FaceWork work = FacesDrawn)
{
    if (!list) return;
    for (uint32_t i = 0; i < count; ++i)
        if (list[i].objectIndex < scene->objectCount)
            DrawObjectFaces(scene, &scene->objects[list[i].objectIndex], work);
}

}  // namespace

int ZoomerOverlayIndex(float frameNumber)
{
    const int32_t h = TruncToInt32(frameNumber);
    if (h < 0 || h > 348) return 19;
    const int q = h / 41, r = h % 41;
    return q % 2 == 0 ? r : 40 - r;
}

uint8_t ShadowGrey(uint32_t pixel)
{
    const uint32_t sum = ((pixel >> 8) & 0xFF) + ((pixel >> 16) & 0xFF) + (pixel >> 24);
    double g = (double)sum * (double)greyThird;
    if (g > 253.0) g = 255.0;
    else if (g < 2.0) g = 0.0;
    return (uint8_t)TruncToInt32(g);
}

void LoadZoomerImages(SceneInfo* scene)
{
    LogPrintf("Number of texturemaps: %d\n", (int)scene->textureMapCount);
    zoomer.sideBufferBytes = (size_t)frame.frameWidth * (size_t)frame.frameHeight * 4;
    zoomerSideBuffer = (uint32_t*)AllocAligned4K(zoomer.sideBufferBytes);
    zoomer.mapSlots = scene->textureMapCount;
    zoomer.mapBlock =
        (Texel*)AllocAligned4K(((size_t)zoomer.mapSlots * zoomerSlotTexels + zoomerSpareTexels) * sizeof(Texel));
    LogPrintf("Loading MAPS:\n");
    zoomer.overlaidMap = nullptr;
    for (uint32_t i = 0; i < scene->textureMapCount; ++i) {
        TextureMap& map = scene->textureMaps[i];
        Texel* slot = zoomer.mapBlock + (size_t)i * zoomerSlotTexels;
        char member[96];
        if (strncasecmp(map.name, "phaze", 5) == 0) std::snprintf(member, sizeof member, "zoomer\\%.63s", map.name);
        else std::snprintf(member, sizeof member, "%.63s", map.name);
        LoadJpeg(settings.mapDirectory, member, slot, zoomerPictureWidth, zoomerPictureHeight);
        if (strncasecmp(map.name, "phaze00.jpg", 12) == 0) zoomer.overlaidMap = &map;
        map.image = slot;
        map.halfImage = map.quarterImage = map.eighthImage = nullptr;
    }

    zoomer.overlayMaps = (uint8_t*)AllocAligned4K((size_t)overlayMapCount * overlayMapBytes + overlaySpareBytes);
    zoomer.decodeBuffer = (Texel*)AllocAligned4K(zoomerSlotTexels * sizeof(Texel));
    LogPrintf("Loading ShadowMAPS:\n");
    for (int i = 0; i < overlayMapCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "zoomer\\shw\\x%02d.jpg", i);
        LoadJpeg(settings.mapDirectory, name, zoomer.decodeBuffer, zoomerPictureWidth, zoomerPictureHeight);
        uint8_t* out = zoomer.overlayMaps + (size_t)i * overlayMapBytes;
        for (uint32_t p = 0; p < overlayMapBytes; ++p) out[p] = ShadowGrey(zoomer.decodeBuffer[p]);
    }
}

void PrepareZoomerScene(SceneInfo* scene)
{
    LoadZoomerImages(scene);
    MakeMaterials(scene);
    for (uint32_t i = 0; i < scene->objectCount; ++i) {
        SceneObject* object = &scene->objects[i];
        MakeFaceNormals(object);
        CalcVertexNormals(object);
        MakeBounds(object);
        for (uint32_t k = 0; k < object->vertexCount; ++k)
            object->vertices[k].v = (float)(1.0 - (double)object->vertices[k].v);
    }
    scene->cloudTexture = (Texel*)AllocAligned256K(256 * 256 * sizeof(Texel));
    SetUpClouds(scene->cloudTexture);
    zoomer.ready = 1;
}

void SetUpZoomer()
{
    LogPrintf("\nDOING PRECALCS FOR ZOOMER:\n");
    zoomer.ready = 0;
    char path[] = "data\\zoomer.scn";
    if (LoadSCN(path, &zoomerScene) != 1) return;
    LogPrintf("ZOOMER EXIST\n");
    PrepareZoomerScene(&zoomerScene);
}

void SetZoomerEdges()
{
    projection.centreX = frame.frameWidth / 2;
    projection.centreY = frame.frameHeight / 2;
    const float dx = (float)-((double)projection.centreX - 0.0001);
    const float dy = (float)-((double)projection.centreY - 0.0001);
    float edges[4][3] = {{1, 0, dx}, {-1, 0, dx}, {0, 1, dy}, {0, -1, dy}};
    if (!DefaultFrameSize()) {
        // Spans end before their right edge and polygons before their bottom
        // row: half a pixel past the frame, the last column and row are drawn
        // too (the 500 x 300 frame leaves them, as it always did).
        edges[EdgeRight][2] = (float)-((double)(frame.frameWidth - projection.centreX) + 0.5);
        edges[EdgeBottom][2] = (float)-((double)(frame.frameHeight - projection.centreY) + 0.5);
    }
    std::memcpy(zoomer.zoomerEdges, edges, sizeof edges);
}

static void DrawZoomerSkyFaces(const Matrix34& view)
{
    if (DefaultFrameSize()) {
        DrawCubeSet(view, &zoomerCube, frame.frameBuffer);
        return;
    }
    // As for the pictures (SetZoomerEdges): the right and bottom planes half a
    // pixel past the frame, so that the sky reaches the last column and row.
    const Vec3 right = projection.viewPlanes[1], bottom = projection.viewPlanes[3];
    const double a = std::atan2((double)(frame.frameWidth - projection.centreX) + 0.5, (double)projection.focalX);
    const double b = std::atan2((double)(frame.frameHeight - projection.centreY) + 0.5, (double)projection.focalY);
    projection.viewPlanes[1] = {(float)-std::cos(a), 0.0f, (float)std::sin(a)};
    projection.viewPlanes[3] = {0.0f, (float)-std::cos(b), (float)std::sin(b)};
    DrawCubeSet(view, &zoomerCube, frame.frameBuffer);
    projection.viewPlanes[1] = right;
    projection.viewPlanes[3] = bottom;
}

void DrawZoomerSky(const Matrix34& view)
{
    // All faces in one batch: one hand-over to the helpers instead of one a face.
    BeginRasterBatch(1);
    DrawZoomerSkyFaces(view);
    FlushRasterBatch();
}

void ProjectZoomerObject(SceneObject* object)
{
    Matrix34 rotation;
    MatrixNormaliseRows(object->world, rotation);
    object->flags &= ~(uint32_t)OutcodeMask;
    // The 5:3 view inside the frame (the frame itself at 500 x 300).
    const double w = DefaultFrameSize() ? (double)frame.frameWidth : frame.viewWidth;
    const double h = DefaultFrameSize() ? (double)frame.frameHeight : ViewHeight();
    const int lastRowDrawn = DefaultFrameSize() ? 0 : 1;     // see SetZoomerEdges
    const double ax = w * 9.32e-7, bx = w * -0.016;
    const double ay = h * -1.5833333333333333e-6, by = h * -0.095;
    for (uint32_t i = 0; i < object->vertexCount; ++i) {
        Vertex& v = object->vertices[i];
        TransformPoint(object->world, v.position, v.viewPosition);
        v.vertexFlags &= ~(uint32_t)OutcodeMask;
        const double x = (double)v.viewPosition.x * ax + bx;
        const double y = (double)v.viewPosition.y * ay + by;
        v.viewPosition.x = (float)x;
        v.viewPosition.y = (float)y;
        v.screenX = (float)((double)projection.centreX + x);
        v.screenY = (float)((double)projection.centreY + y);
        v.pixelX = TruncToInt32(v.screenX);
        v.pixelY = CeilToInt32(v.screenY);
        if (v.pixelX < 1) v.vertexFlags |= OutLeft;
        if (v.pixelX >= frame.frameWidth) v.vertexFlags |= OutRight;
        if (v.pixelY < 1) v.vertexFlags |= OutTop;
        if (v.pixelY >= frame.frameHeight + lastRowDrawn) v.vertexFlags |= OutBottom;
        v.screenX = v.screenX * 65536.0f;
        if (v.vertexFlags & VertexUsesNormal) {
            Vec3 n;
            RotateVector(rotation, v.normal, n);
            const float eu = (float)(((double)n.x + 1.0) * 0.5);
            const float ev = (float)(((double)n.y + 1.0) * 0.5);
            if (v.vertexFlags & VertexEnvToSecond) {
                v.secondU = eu;
                v.secondV = ev;
            } else if (v.vertexFlags & VertexEnvToFirst) {
                v.u = eu;
                v.v = ev;
            }
        }
    }
}

void ClipToScreenEdge(const RasterPolygon* source, RasterPolygon* destination, float a, float b, float d)
{
    const int count = std::min<int>(source->vertexCount, maxPolygonVertices);
    double distance[maxPolygonVertices];
    for (int i = 0; i < count; ++i) {
        const Vec3& p = source->vertices[i].viewPosition;
        distance[i] = (double)p.y * (double)b + (double)p.x * (double)a - (double)d;
    }
    int out = 0;
    for (int i = 0; i < count; ++i) {
        const int j = i + 1 < count ? i + 1 : 0;
        const double di = distance[i], dj = distance[j];
        if (di >= 0.0 && out < maxPolygonVertices) CopyVertex(source->vertices[i], destination->vertices[out++]);
        if ((di < 0.0) != (dj < 0.0) && out < maxPolygonVertices) {
            const Vertex& vi = source->vertices[i];
            const Vertex& vj = source->vertices[j];
            const double t = -di / (dj - di);
            Vertex& n = destination->vertices[out++];
            auto mix = [t](float p, float q) { return (float)((double)p + t * ((double)q - (double)p)); };
            n.viewPosition.x = mix(vi.viewPosition.x, vj.viewPosition.x);
            n.viewPosition.y = mix(vi.viewPosition.y, vj.viewPosition.y);
            n.viewPosition.z = mix(vi.viewPosition.z, vj.viewPosition.z);
            n.u = mix(vi.u, vj.u);
            n.v = mix(vi.v, vj.v);
            n.secondU = mix(vi.secondU, vj.secondU);
            n.secondV = mix(vi.secondV, vj.secondV);
            n.vertexFlags |= ClippedVertex;
        }
    }
    destination->vertexCount = out;
}

namespace {

// The faces' culling and turning happen as in a whole frame whatever the work.
void DrawObjectFaces(SceneInfo* scene, SceneObject* object, FaceWork work)
{
    for (uint32_t i = 0; i < object->faceCount; ++i) {
        Face& face = object->faces[i];
        face.faceFlags &= ~(uint32_t)(FaceCulled | OutcodeMask);
        if (!face.a || !face.b || !face.c) continue;
        const uint32_t oa = face.a->vertexFlags & OutcodeMask, ob = face.b->vertexFlags & OutcodeMask,
                       oc = face.c->vertexFlags & OutcodeMask;
        if (oa & ob & oc) {
            face.faceFlags |= FaceCulled;
            continue;
        }
        face.faceFlags |= oa | ob | oc;

        const Vertex& A = *face.a;
        const Vertex& B = *face.b;
        const Vertex& C = *face.c;
        const double cross = ((double)C.screenY - B.screenY) * ((double)A.screenX - B.screenX) -
                             ((double)C.screenX - B.screenX) * ((double)A.screenY - B.screenY);
        if (cross < 0.0) {
            if (face.faceFlags & FaceTwoSided) {
                std::swap(face.a, face.b);
            } else {
                face.faceFlags |= FaceCulled;
                continue;
            }
        }

        RasterPolygon& polygon = zoomer.facePolygon;
        polygon.vertexCount = 3;
        polygon.polyFlags = face.faceFlags;
        CopyVertex(*face.a, polygon.vertices[0]);
        CopyVertex(*face.b, polygon.vertices[1]);
        CopyVertex(*face.c, polygon.vertices[2]);
        const float (*e)[3] = zoomer.zoomerEdges;
        ClipToScreenEdge(&polygon, &zoomer.work[0], e[EdgeLeft][0], e[EdgeLeft][1], e[EdgeLeft][2]);
        ClipToScreenEdge(&zoomer.work[0], &zoomer.work[1], e[EdgeRight][0], e[EdgeRight][1], e[EdgeRight][2]);
        ClipToScreenEdge(&zoomer.work[1], &zoomer.work[0], e[EdgeTop][0], e[EdgeTop][1], e[EdgeTop][2]);
        ClipToScreenEdge(&zoomer.work[0], &zoomer.work[1], e[EdgeBottom][0], e[EdgeBottom][1], e[EdgeBottom][2]);
        RasterPolygon* result = &zoomer.work[1];
        for (int k = 0; k < result->vertexCount; ++k)
            if (result->vertices[k].vertexFlags & ClippedVertex) PlaceClippedVertex(result->vertices[k]);
        result->polyFlags = face.faceFlags;

        const Material* material = face.material;
        if (!material) continue;
        if (strncasecmp(material->name, "CLOUD", 6) == 0) {
            result->texture = scene->cloudTexture;
            if (!scene->cloudTexture || !SideBufferFits() || work == FacesCovered) continue;
            if (work == CloudFacesKept) {
                passedPolygons.push_back(*result);
                passedFrames.back().polygonCount++;
            } else {
                DrawCloudPolygon(result, zoomerSideBuffer);
                Count(CountCloudFaces);
            }
        } else if (work == CloudFacesKept) {
            continue;
        } else if (work == FacesCovered && (material->materialFlags & MaterialMapTwo)) {
            cover.unknown = true;
        } else if ((material->materialFlags & (MaterialMapOne | MaterialMapTwo)) == (MaterialMapOne | MaterialMapTwo)) {
            result->texture = material->map1.image;
            result->envTexture = material->map2.image;
            if (result->texture && result->envTexture) DrawDualTexturedPolygon(result);
        } else if (material->materialFlags & MaterialMapTwo) {
            result->texture = material->map2.image;
            if (result->texture) DrawTexturedPolygon(result);
        } else {
            const Texel* image = material->map1.image;
            result->texture = image;
            if (!IsPictureSlot(image)) continue;
            if (work == FacesCovered) {
                // The fillers' own scan converter, with a texture that leaves a mark.
                result->texture = scene->cloudTexture;
                DrawCloudPolygon(result, cover.plane);
                continue;
            }
            if (zoomer.overlaidMap && image == zoomer.overlaidMap->image &&
                zoomer.overlaidCount < maxOverlaidPolygons)
                zoomer.overlaidPolygons[zoomer.overlaidCount++] = *result;
            if (scene->currentFrame < filteredUntilFrame) DrawFilteredPhasePolygon(result);
            else DrawPhasePolygon(result);
        }
    }
}

}  // namespace

void DrawZoomerObject(SceneInfo* scene, SceneObject* object) { DrawObjectFaces(scene, object, FacesDrawn); }

void DrawZoomerLists(SceneInfo* scene)
{
    // Recorded with several threads and drawn in bands of rows at the end.
    BeginRasterBatch();
    zoomer.overlaidCount = 0;
    DrawList(scene, scene->drawListA, scene->drawListACount);
    for (int i = 0; i < zoomer.overlaidCount; ++i) {
        zoomer.overlaidPolygons[i].texture = zoomer.currentOverlayMap;
        DrawOverlayPolygon(&zoomer.overlaidPolygons[i]);
        Count(CountOverlayPolygons);
    }
    DrawList(scene, scene->drawListB, scene->drawListBCount);
    DrawList(scene, scene->drawListC, scene->drawListCCount);
    FlushRasterBatch();
}

void ClearDepthTopHalf()
{
    if (frame.frameBuffer)
        std::fill_n(DepthPlane(), (size_t)frame.frameWidth * (size_t)frame.frameHeight / 2, 0xFFFFFFFFu);
}

// The objects shown, projected, into the three draw lists.
static void ListZoomerObjects(SceneInfo* scene)
{
    scene->drawListACount = scene->drawListBCount = scene->drawListCCount = 0;
    for (uint32_t i = 0; i < scene->objectCount; ++i) {
        SceneObject& object = scene->objects[i];
        if (object.flags & (ObjectNeverDrawn | ObjectHidden)) continue;
        ProjectZoomerObject(&object);
        if (strncasecmp(object.name, "box", 3) == 0)
            AppendEntry(scene->drawListA, scene->drawListACount, scene->objectCount, object, i);
        else if (object.flags & ObjectSorted)
            AppendEntry(scene->drawListC, scene->drawListCCount, scene->objectCount, object, i);
        else
            AppendEntry(scene->drawListB, scene->drawListBCount, scene->objectCount, object, i);
    }
}

// The frame may have grown after loading (the setup dialog's native size).
static void GrowSideBuffer()
{
    if (zoomerSideBuffer && !SideBufferFits()) {
        zoomer.sideBufferBytes = (size_t)frame.frameWidth * (size_t)frame.frameHeight * 4;
        zoomerSideBuffer = (uint32_t*)AllocAligned4K(zoomer.sideBufferBytes);
    }
}

// The first visible camera; without one the last stays.
static void ChooseZoomerCamera(SceneInfo* scene)
{
    for (uint32_t i = 0; i < scene->cameraCount; ++i) {
        if (!(scene->cameras[i].flags & HiddenFlag)) {
            scene->activeCamera = &scene->cameras[i];
            break;
        }
    }
}

static bool HasCloudFaces(const SceneObject& object)
{
    for (uint32_t i = 0; i < object.faceCount; ++i) {
        const Material* material = object.faces[i].material;
        if (material && strncasecmp(material->name, "CLOUD", 6) == 0) return true;
    }
    return false;
}

void ResetZoomer()
{
    ResetClouds();
    if (zoomerSideBuffer) std::memset(zoomerSideBuffer, 0, zoomer.sideBufferBytes);
    passedFrames.clear();
    passedPolygons.clear();
}

// The undrawn last row and column through a frame that is not drawn: the sky
// box clears them when it has no pictures, the crossfade and the fade act on them.
static void CarryUndrawnEdges(float f)
{
    SceneInfo* scene = &zoomerScene;
    const bool sky = scene->activeCamera && (zoomerCube.cubeEnabled == 0 || !zoomerCube.pictures);
    if (f < lastZoomerSceneFrame) {
        const int state = GetCrossfadeState(f);
        if (state == 2 && sky) ClearUndrawnEdges();
        if (state != 0 && SideBufferFits()) CrossfadeUndrawnEdges(zoomerSideBuffer, f);
    } else if (sky) {
        ClearUndrawnEdges();
    }
    FadeUndrawnEdges(scene, f);
}

void StepZoomer(float f, bool sideBuffer, bool blurred)
{
    zoomer.depthTouched = 0;
    if (!zoomer.ready) return;
    SceneInfo* scene = &zoomerScene;
    scene->currentFrame = f;
    GrowSideBuffer();
    const bool edges = DefaultFrameSize() && frame.frameBuffer;
    if (edges && blurred && f < lastZoomerSceneFrame && BlurWeight(scene, f) >= 0) {
        // The blur carries the pictures into the last row and column, which
        // nothing else draws: such a frame is drawn whole.
        SettleZoomer();
        RenderZoomer(f);
        zoomer.depthTouched = f < filteredUntilFrame;
        return;
    }
    if (edges) CarryUndrawnEdges(f);
    if (!sideBuffer) {
        // Only the clouds' position carries over; the rest follows from f.
        if (f < lastZoomerSceneFrame) StepClouds(f, 1.5f);
        zoomer.depthTouched = f < filteredUntilFrame;
        return;
    }
    UpdateScene(scene);
    ChooseZoomerCamera(scene);
    if (f >= lastZoomerSceneFrame) return;
    zoomer.depthTouched = f < filteredUntilFrame;
    const CloudLayers layers = StepClouds(f, 1.5f);
    bool kept = false;
    for (uint32_t i = 0; i < scene->objectCount; ++i) {
        SceneObject& object = scene->objects[i];
        if ((object.flags & (ObjectNeverDrawn | ObjectHidden)) || !HasCloudFaces(object)) continue;
        if (!kept) {
            kept = true;
            passedFrames.push_back({layers, passedPolygons.size(), 0});
            SetZoomerEdges();
        }
        ProjectZoomerObject(&object);
        DrawObjectFaces(scene, &object, CloudFacesKept);
    }
}

bool ZoomerFrameReplacesPicture(float f)
{
    // The crossfade at the clouds alone: every pixel comes from the side picture.
    return zoomer.ready && f < lastZoomerSceneFrame && SideBufferFits() && GetCrossfadeState(f) == 1 &&
           CrossfadeWeight(f) == 0;
}

bool ZoomerFramePictured(float f) { return zoomer.ready && f < lastZoomerSceneFrame; }

bool ZoomerFrameCovered()
{
    SceneInfo* scene = &zoomerScene;
    if (!ZoomerFramePictured(scene->currentFrame) || !scene->cloudTexture || !frame.frameBuffer) return false;
    const size_t pitch = (size_t)frame.frameStride / 4, w = (size_t)frame.frameWidth, h = (size_t)frame.frameHeight;
    std::vector<uint32_t> plane(pitch * h, untaken);
    cover = {plane.data(), false};
    SetZoomerEdges();
    ListZoomerObjects(scene);
    BeginRasterBatch();
    DrawList(scene, scene->drawListA, scene->drawListACount, FacesCovered);
    DrawList(scene, scene->drawListB, scene->drawListBCount, FacesCovered);
    DrawList(scene, scene->drawListC, scene->drawListCCount, FacesCovered);
    FlushRasterBatch();
    cover.plane = nullptr;
    if (cover.unknown) return false;
    // The 500 x 300 frame's last row and column are carried on their own.
    const size_t edge = DefaultFrameSize() ? 1 : 0;
    for (size_t y = 0; y + edge < h; ++y)
        for (size_t x = 0; x + edge < w; ++x)
            if (plane[y * pitch + x] == untaken) return false;
    return true;
}

void SettleZoomer()
{
    const bool fits = SideBufferFits();
    if (fits && !passedFrames.empty()) {
        // The side picture holds each pixel of the last frame that drew it:
        // the frames are drawn from the last back, each only where no later
        // one drew, until every pixel is taken (at once when the clouds cover
        // the frame).
        const size_t pixels = (size_t)frame.frameWidth * (size_t)frame.frameHeight;
        std::vector<uint32_t> drawn(pixels, untaken);
        uint32_t* side = zoomerSideBuffer;
        // What frames drawn whole left there stays where no later one draws.
        const std::vector<uint32_t> before(side, side + pixels);
        std::fill_n(side, pixels, untaken);
        // Pixels no cloud face can reach (the last row and column at 500 x
        // 300) are never taken: the fill of the whole clipped screen says which.
        SetZoomerEdges();
        RasterPolygon screen{}, clipped{};
        const float w = (float)frame.frameWidth * 2.0f, h = (float)frame.frameHeight * 2.0f;
        const float corners[4][2] = {{-w, -h}, {w, -h}, {w, h}, {-w, h}};
        screen.vertexCount = 4;
        for (int i = 0; i < 4; ++i) screen.vertices[i].viewPosition = {corners[i][0], corners[i][1], 0.0f};
        const float (*e)[3] = zoomer.zoomerEdges;
        ClipToScreenEdge(&screen, &clipped, e[EdgeLeft][0], e[EdgeLeft][1], e[EdgeLeft][2]);
        ClipToScreenEdge(&clipped, &screen, e[EdgeRight][0], e[EdgeRight][1], e[EdgeRight][2]);
        ClipToScreenEdge(&screen, &clipped, e[EdgeTop][0], e[EdgeTop][1], e[EdgeTop][2]);
        ClipToScreenEdge(&clipped, &screen, e[EdgeBottom][0], e[EdgeBottom][1], e[EdgeBottom][2]);
        for (int k = 0; k < screen.vertexCount; ++k) PlaceClippedVertex(screen.vertices[k]);
        screen.texture = zoomerScene.cloudTexture;
        DrawCloudPolygon(&screen, drawn.data());
        size_t left = pixels - (size_t)std::count(drawn.begin(), drawn.end(), untaken);
        for (size_t j = passedFrames.size(); j-- > 0 && left;) {
            const PassedCloudFrame& passed = passedFrames[j];
            std::fill(drawn.begin(), drawn.end(), untaken);
            DrawCloudTexture(passed.layers);
            BeginRasterBatch();
            for (size_t i = 0; i < passed.polygonCount; ++i)
                DrawCloudPolygon(&passedPolygons[passed.firstPolygon + i], drawn.data());
            FlushRasterBatch();
            for (size_t i = 0; i < pixels; ++i)
                if (side[i] == untaken && drawn[i] != untaken) {
                    side[i] = drawn[i];
                    left--;
                }
        }
        for (size_t i = 0; i < pixels; ++i)
            if (side[i] == untaken) side[i] = before[i];
    }
    passedFrames.clear();
    passedPolygons.clear();
}

void RenderZoomer(float f)
{
    // Without its scene the part has no pictures, overlays or clouds to draw.
    if (!zoomer.ready) return;
    SceneInfo* scene = &zoomerScene;
    scene->currentFrame = f;
    GrowSideBuffer();
    UpdateScene(scene);

    ChooseZoomerCamera(scene);
    Camera* camera = scene->activeCamera;
    if (camera) SetUpCameraView(camera);
    scene->activeSpotLight = nullptr;
    for (uint32_t i = 0; i < scene->spotLightCount; ++i) {
        if (!(scene->spotLights[i].flags & HiddenFlag)) {
            scene->activeSpotLight = &scene->spotLights[i];
            break;
        }
    }

    if (f >= lastZoomerSceneFrame) {
        if (camera) {
            SetUpCameraView(camera);
            DrawZoomerSky(camera->view);
        }
    } else {
        zoomer.currentOverlayMap = zoomer.overlayMaps + (size_t)ZoomerOverlayIndex(f) * overlayMapBytes;
        UpdateClouds(f, 1.5f);
        SetZoomerEdges();

        ListZoomerObjects(scene);
        DrawZoomerLists(scene);
        ApplyBlur(scene, f);

        const int state = GetCrossfadeState(f);
        Count((CounterId)(CountCrossfadeState0 + state));
        const bool sideFits = SideBufferFits();
        if (state == 2) {
            if (camera) DrawZoomerSky(camera->view);
            if (sideFits) ApplyCrossfade(zoomerSideBuffer, f);
        } else if (state == 1) {
            if (sideFits) ApplyCrossfade(zoomerSideBuffer, f);
        }
        if (f < filteredUntilFrame) ClearDepthTopHalf();
    }

    // The flare's sprites and the fade in one batch.
    BeginRasterBatch();
    SpotLight* light = scene->activeSpotLight;
    if (light && camera) {
        if (strncasecmp(light->name, "SpotFlare", 10) == 0) DrawSpotFlare(camera->view, light);
        else DrawLensFlareScaled(camera->view, light, scene->currentFrame < 1000.0f ? 0.2f : 0.3f);
    }
    ApplyFade(scene, f);
    FlushRasterBatch();
}
