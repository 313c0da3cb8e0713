// Transform, visibility and lighting: everything the fillers need in view and
// screen space, and the three draw lists of the frame.
#include "render/transform.h"
#include <algorithm>
#include <cmath>
#include <vector>
#include "core/counters.h"
#include "core/frame.h"
#include "core/workers.h"
#include "scene/scene.h"

// The projection read here for centre, focal lengths, view matrix and side planes; SetUpProjection
// and the two eye set-ups in view.cpp fill it, so they run before TransformScene.
Projection projection;

static bool FiniteView(const Vec3& p)
{
    // A NaN coordinate fails every comparison and an infinite one exceeds the limit, so both count
    // as not finite.
    return std::fabs((double)p.x) <= viewCoordinateLimit && std::fabs((double)p.y) <= viewCoordinateLimit &&
           std::fabs((double)p.z) <= viewCoordinateLimit;
}

// Keeps each lit colour channel within 5..250.
static float ClampColour(float c)
{
    if (!(c >= 5.0f)) return 5.0f;     // also NaN
    if (c > 250.0f) return 250.0f;
    return c;
}

// One vertex: view position, projection, outcodes, environment coordinates
// and omni lighting, from the given object-space position and normal.
static void TransformVertex(Vertex& vertex, const Vec3& position, const Vec3& normal, const Matrix34& m,
                            const Matrix34& n, const SceneInfo* scene)
{
    Vec3 p;
    TransformPoint(m, position, p);
    // The view y is negated once here, so sy grows as the untransformed view y falls; the lighting
    // below undoes it.
    p.y = -p.y;
    vertex.viewPosition = p;
    // Clears last frame's outcodes and not-finite bit but keeps the vertex's other flags, such as
    // VertexUsesNormal and VertexLit.
    uint32_t flags = vertex.vertexFlags & ~(OutcodeMask | VertexNotFinite);
    if (!FiniteView(p)) {
        flags |= VertexNotFinite;
    } else if (p.z > 0) {
        // Worked case: focalX 400, centreX 250, x 1, z 2 gives w 0.5 and sx 450.
        const double w = 1.0 / p.z;
        const double sx = (double)projection.focalX * p.x * w + projection.centreX;
        const double sy = (double)projection.focalY * p.y * w + projection.centreY;
        vertex.pixelX = TruncToInt32(sx);
        // pixelX is truncated but pixelY rounded up, and screenX keeps sx in 16.16 fixed point
        // held as a float.
        vertex.pixelY = CeilToInt32(sy);
        vertex.screenY = (float)sy;
        vertex.screenX = (float)(sx * 65536.0);
        // Taken from sx and sy themselves: the same as testing pixelX and
        // pixelY, and still right when the integers cannot hold the value.
        if (sx < 1.0) flags |= OutLeft;
        if (sx >= frame.frameWidth) flags |= OutRight;
        if (sy <= 0.0) flags |= OutTop;
        if (sy > frame.frameHeight - 1) flags |= OutBottom;
    } else {
        // A point at or behind the eye is not projected: its pixel and screen fields keep their
        // previous values.
        flags |= OutBehind;
    }
    vertex.vertexFlags = flags;

    if (!(flags & VertexUsesNormal)) return;
    Vec3 nv;
    RotateVector(n, normal, nv);
    // Maps normal components from -1..1 to 0..1; nv.x 0.6 gives eu 0.8.
    const float eu = (float)((nv.x + 1.0) * 0.5), ev = (float)((nv.y + 1.0) * 0.5);
    // When both environment flags are set, only the second coordinate pair is written.
    if (flags & VertexEnvToSecond) {
        vertex.secondU = eu;
        vertex.secondV = ev;
    } else if (flags & VertexEnvToFirst) {
        vertex.u = eu;
        vertex.v = ev;
    }
    if (!(flags & VertexLit)) return;
    vertex.red = vertex.green = vertex.blue = 0;
    // The light positions were taken to view space without the y flip, so the unflipped view
    // position is compared with them.
    const Vec3 un = {p.x, -p.y, p.z};
    for (uint32_t i = 0; i < scene->omniLightCount; i++) {
        const OmniLight& light = scene->omniLights[i];
        Vec3 l;
        VecSubtract(un, light.viewPosition, l);
        const double len = VecLength(l);
        // l points from the light to the vertex, so a normal facing the light makes the dot
        // product negative and k positive; with the normal facing a light 10 away, dot is -10 and
        // k is 30, times 255 per unit of colour.
        const double k = -300.0 * VecDot(nv, l) / (len * len);
        vertex.red = (float)(vertex.red + k * 255 * light.colour.x);
        vertex.green = (float)(vertex.green + k * 255 * light.colour.y);
        vertex.blue = (float)(vertex.blue + k * 255 * light.colour.z);
    }
    // Clamped after all lights are summed; with no omni lights the channels stay 0 and become 5.
    vertex.red = ClampColour(vertex.red);
    vertex.green = ClampColour(vertex.green);
    vertex.blue = ClampColour(vertex.blue);
}

// One object's vertices first..last - 1, from its own positions or blended
// between its two key meshes.
struct ObjectTransform {
    SceneObject* object;
    Matrix34 m, n;          // object to view, and its rows normalised for normals
    // True only when the object asked for morphing and both key meshes pass MorphUsable.
    bool morph;
    uint32_t firstVertex;   // of the scene's vertices laid end to end
};

// first and last index the object's own vertices; the morph path reads key-mesh vertex i and
// writes the object's vertex i.
static void TransformVertices(const ObjectTransform& t, uint32_t first, uint32_t last, const SceneInfo* scene)
{
    SceneObject* object = t.object;
    if (!t.morph) {
        for (uint32_t i = first; i < last; i++) {
            Vertex& v = object->vertices[i];
            TransformVertex(v, v.position, v.normal, t.m, t.n, scene);
        }
        return;
    }
    const Vertex* from = object->morphFrom->vertices;
    const Vertex* to = object->morphTo->vertices;
    const float blend = object->morphBlend;
    for (uint32_t i = first; i < last; i++) {
        Vec3 p, nn;
        VecInterpolate(from[i].position, to[i].position, blend, p);
        VecInterpolate(from[i].normal, to[i].normal, blend, nn);
        TransformVertex(object->vertices[i], p, nn, t.m, t.n, scene);
    }
}

// Both key meshes must cover every vertex of the object; otherwise it is drawn
// from its own positions.
static bool MorphUsable(const SceneObject* object)
{
    const SceneObject* from = object->morphFrom;
    const SceneObject* to = object->morphTo;
    return from && to && from->vertices && to->vertices && from->vertexCount >= object->vertexCount &&
           to->vertexCount >= object->vertexCount;
}

// False when there is nothing to transform; counts the morphing objects.
static bool SetUpTransform(SceneObject* object, const Matrix34& objectToView, bool morph, ObjectTransform& t)
{
    // An object with no vertex array yields false and is never added to a batch.
    if (!object->vertices) return false;
    t.object = object;
    t.m = objectToView;
    MatrixNormaliseRows(objectToView, t.n);
    t.morph = morph && MorphUsable(object);
    // Counted at each successful set-up, so once per frame for each morphing object TransformScene
    // keeps.
    if (t.morph) Count(CountMorphObjects);
    return true;
}

// Transforms one object on the calling thread, with no culling and no draw-list filing.
void TransformObject(SceneObject* object, const Matrix34& objectToView, SceneInfo* scene)
{
    ObjectTransform t;
    if (SetUpTransform(object, objectToView, false, t)) TransformVertices(t, 0, object->vertexCount, scene);
}

// Falls back to the object's own positions when MorphUsable refuses its key meshes.
void TransformMorphObject(SceneObject* object, const Matrix34& objectToView, SceneInfo* scene)
{
    ObjectTransform t;
    if (SetUpTransform(object, objectToView, true, t)) TransformVertices(t, 0, object->vertexCount, scene);
}

static void File(DrawEntry* list, uint32_t& count, uint32_t capacity, int32_t key, uint32_t index)
{
    // An entry is dropped without a word when the list is null or full.
    if (!list || count >= capacity) return;
    list[count++] = {key, index};
}

void TransformScene(SceneInfo* scene)
{
    const Matrix34& view = projection.view;
    // Done first, because TransformVertex reads each light's viewPosition.
    for (uint32_t i = 0; i < scene->omniLightCount; i++)
        TransformPoint(view, scene->omniLights[i].position, scene->omniLights[i].viewPosition);
    scene->drawListACount = scene->drawListBCount = scene->drawListCCount = 0;

    // The objects to transform are listed first; their vertices, each standing
    // alone, are then shared out between the threads in even runs.
    static std::vector<ObjectTransform> transforms;     // keeps its capacity from frame to frame
    // Shared by every call, so TransformScene must not run on two threads at once.
    transforms.clear();
    uint32_t vertices = 0;
    for (uint32_t i = 0; i < scene->objectCount; i++) {
        SceneObject* object = &scene->objects[i];
        if (object->flags & (ObjectNeverDrawn | ObjectHidden)) continue;
        Matrix34 m;
        MatrixMultiply(view, object->world, m);
        // Cleared before the bounds test, so the flag reflects this frame only.
        object->flags &= ~ObjectCulled;
        const bool morph = (object->flags & ObjectMorph) && MorphUsable(object);
        // Worked case: transformed corners (0,0,10) and (2,-2,14) give centre (1,-1,12) and radius
        // sqrt(6), about 2.45.
        Vec3 c1 = object->boundsMax, c2 = object->boundsMin;
        if (morph) {
            VecInterpolate(object->morphFrom->boundsMax, object->morphTo->boundsMax, object->morphBlend, c1);
            VecInterpolate(object->morphFrom->boundsMin, object->morphTo->boundsMin, object->morphBlend, c2);
        }
        TransformPoint(m, c1, c1);
        TransformPoint(m, c2, c2);
        c1.y = -c1.y;
        c2.y = -c2.y;
        Vec3 centre = {(float)(((double)c1.x + c2.x) / 2), (float)(((double)c1.y + c2.y) / 2),
                       (float)(((double)c1.z + c2.z) / 2)};
        object->viewCentre = centre;
        Vec3 half;
        VecSubtract(centre, c2, half);
        object->viewRadius = VecLength(half);
        for (int k = 0; k < 4; k++)
            if (VecDot(projection.viewPlanes[k], centre) < -object->viewRadius) object->flags |= ObjectCulled;
        if (object->flags & ObjectCulled) continue;

        ObjectTransform t;
        if (SetUpTransform(object, m, (object->flags & ObjectMorph) != 0, t)) {
            // Running offsets: objects of 100 and 50 vertices get firstVertex 0 and 100, and
            // vertices ends at 150.
            t.firstVertex = vertices;
            vertices += object->vertexCount;
            transforms.push_back(t);
        }

        // Filed even when SetUpTransform refused the object; ObjectSorted takes precedence over
        // ObjectLate.
        const int32_t key = TruncToInt32(object->viewCentre.z);
        if (object->flags & ObjectSorted) File(scene->drawListC, scene->drawListCCount, scene->objectCount, key, i);
        else if (object->flags & ObjectLate) File(scene->drawListB, scene->drawListBCount, scene->objectCount, key, i);
        else File(scene->drawListA, scene->drawListACount, scene->objectCount, key, i);
    }

    struct Job {
        const std::vector<ObjectTransform>* transforms;
        const SceneInfo* scene;
    } job = {&transforms, scene};
    // The lambda captures nothing, so it converts to a plain function pointer and reaches its data
    // through the Job.
    auto run = [](void* context, size_t from, size_t count) {
        const Job& j = *(const Job*)context;
        const uint32_t first = (uint32_t)from, last = (uint32_t)(from + count);
        for (const ObjectTransform& t : *j.transforms) {
            const uint32_t end = t.firstVertex + t.object->vertexCount;
            // A global range of 80..180 over the objects above gives the first its vertices
            // 80..100 and the second its 0..50.
            if (end <= first || t.firstVertex >= last) continue;
            TransformVertices(t, std::max(first, t.firstVertex) - t.firstVertex,
                              std::min(last, end) - t.firstVertex, j.scene);
        }
    };
    SplitItems(vertices, run, &job, 2048);

    // List C is sorted by descending depth key, lists A and B by ascending key; lists of one entry
    // or none are left alone.
    if (scene->drawListCCount > 1) SortDescending(scene->drawListC, 0, (int)scene->drawListCCount - 1);
    if (scene->drawListBCount > 1) SortAscending(scene->drawListB, 0, (int)scene->drawListBCount - 1);
    if (scene->drawListACount > 1) SortAscending(scene->drawListA, 0, (int)scene->drawListACount - 1);
}

// Hoare's quicksort with the middle entry as pivot; recursion on the left part,
// a loop on the right one.
template <typename Entry, bool Descending>
static void Quicksort(Entry* list, int first, int last)
{
    while (true) {
        // The middle index is computed in 64 bits, so first + last cannot overflow.
        const int32_t pivot = list[(int)(((int64_t)first + last) / 2)].depthKey;
        int i = first, j = last;
        do {
            if (Descending) {
                while (list[i].depthKey > pivot) i++;
                while (list[j].depthKey < pivot) j--;
            } else {
                while (list[i].depthKey < pivot) i++;
                while (list[j].depthKey > pivot) j--;
            }
            // The scans stop on keys equal to the pivot, so equal keys are swapped too and neither
            // scan runs past the range.
            if (i <= j) {
                const Entry t = list[i];
                list[i] = list[j];
                list[j] = t;
                i++;
                j--;
            }
        } while (i <= j);
        // Afterwards first..j and i..last hold the two sides; the left is sorted by recursion and
        // the right by the next pass of the loop.
        if (first < j) Quicksort<Entry, Descending>(list, first, j);
        if (i >= last) return;
        first = i;
    }
}

// last is inclusive, as TransformScene's count - 1 shows.
void SortAscending(DrawEntry* list, int first, int last) { Quicksort<DrawEntry, false>(list, first, last); }
void SortDescending(DrawEntry* list, int first, int last) { Quicksort<DrawEntry, true>(list, first, last); }
void SortAscending(SortEntry* list, int first, int last) { Quicksort<SortEntry, false>(list, first, last); }
void SortDescending(SortEntry* list, int first, int last) { Quicksort<SortEntry, true>(list, first, last); }
