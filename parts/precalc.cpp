// Scene preparation, run once per scene after loading and before it plays.
#include "parts/precalc.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "anim/freecam.h"
#include "core/frame.h"
#include "core/log.h"
#include "effects/blob.h"
#include "render/raster.h"
#include "resources/jpeg.h"

// Every allocation made during preparation goes through these two: the 4K-aligned one for the blob
// state, and the 256K-aligned one for images and spot maps.
PrecalcAllocators precalcAllocators = {AllocAligned4K, AllocAligned256K};

namespace {

constexpr size_t imageTexels = 256 * 256;
constexpr size_t imageBytes = imageTexels * 4;     // 262144: one image per 256 KiB slot
constexpr size_t spotPatternBytes = 65536;
constexpr size_t shadowMapBytes = 65796;           // 257 rows of 256 and 4 more

// During MakeMaterials a derived-image field holds this to say "wanted".
Texel* const wanted = reinterpret_cast<Texel*>(uintptr_t(1));

Texel* AllocateImages(size_t count) {
    return static_cast<Texel*>(precalcAllocators.allocate256K(count * imageBytes + imageBlockSpare));
}

// Indices past the scene's maps are ignored here and give null in Image, so a material with such
// an index gets no picture.
void Mark(SceneInfo* scene, uint32_t index, Texel* TextureMap::*field) {
    if (index < scene->textureMapCount) scene->textureMaps[index].*field = wanted;
}

Texel* Image(SceneInfo* scene, uint32_t index, Texel* TextureMap::*field) {
    return index < scene->textureMapCount ? scene->textureMaps[index].*field : nullptr;
}

void SetMap(MaterialMap& map, Texel* image) {
    map.image = image;
    map.image2 = image;
}

// Face normals come before vertex normals because FinishNormals sums them, and the bounds come
// last. Each modifier's input array receives vertexCount rest positions, so it must hold that many
// entries.
void PrepareObject(SceneObject* object) {
    object->flags &= ~(ObjectCaster | ObjectReceiver);
    MakeFaceNormals(object);
    CalcVertexNormals(object);
    MakeBounds(object);
    for (Modifier* m = object->modifiers; m; m = m->next) {
        m->modifierFlags &= ~1u;
        for (uint32_t i = 0; i < object->vertexCount; i++) m->input[i] = object->vertices[i].position;
    }
}

// Asks for at least one entry, so an empty object still gets a real block. Running out of memory
// ends the program after the message.
uint32_t* AllocateRep(uint32_t count) {
    uint32_t* rep = static_cast<uint32_t*>(malloc(size_t(count ? count : 1) * sizeof(uint32_t)));
    if (!rep) {
        ShowError("Not enough memory for calc normals.", "DoPrecalcs::CalcVertexNormals");
        exit(1);    // a failure, not the end of the show
    }
    return rep;
}

// Steps after the weld: face sums, shared sums, then each vertex's final normal.
void FinishNormals(SceneObject* object, const uint32_t* rep) {
    Vertex* v = object->vertices;
    for (uint32_t f = 0; f < object->faceCount; f++) {
        Face& face = object->faces[f];
        for (Vertex* corner : {face.a, face.b, face.c}) {
            corner->shareCount++;
            VecAdd(corner->normal, face.normal, corner->normal);
        }
    }
    for (uint32_t i = 0; i < object->vertexCount; i++)
        if (rep[i] < i) {
            VecAdd(v[rep[i]].normal, v[i].normal, v[rep[i]].normal);
            v[rep[i]].shareCount += v[i].shareCount;
        }
    // Representatives precede their duplicates, so a duplicate copies a normal that is already
    // averaged and normalised. A vertex in no face keeps a zero normal.
    for (uint32_t i = 0; i < object->vertexCount; i++) {
        if (rep[i] < i) {
            v[i].normal = v[rep[i]].normal;
            v[i].shareCount = v[rep[i]].shareCount;
        } else if (v[i].shareCount) {
            double n = v[i].shareCount;
            v[i].normal = {float(v[i].normal.x / n), float(v[i].normal.y / n), float(v[i].normal.z / n)};
            VecNormalise(v[i].normal, v[i].normal);
        }
    }
}

// Position bits with -0.0 folded onto +0.0, so that equal floats hash alike.
uint32_t FoldedBits(float f) {
    // -0.0 == 0.0 is true, so both must give the same bits to reach the same hash slot the
    // equality test expects.
    return f == 0.0f ? 0u : std::bit_cast<uint32_t>(f);
}

// The largest x >= 0 with x * x <= limit, or -1 when the limit is negative.
int HalfWidth(int limit) {
    if (limit < 0) return -1;
    int x = int(std::sqrt(double(limit)));
    while (x * x > limit) x--;
    while ((x + 1) * (x + 1) <= limit) x++;
    return x;
}

}  // namespace

// One 256K-aligned block holds the 256 x 256 spot pattern, with the shadow map right after it.
void MakeSpotMaps(SpotLight* light) {
    uint8_t* block = static_cast<uint8_t*>(precalcAllocators.allocate256K(spotPatternBytes + shadowMapBytes));
    light->spotPattern = block;
    light->shadowMap = block + spotPatternBytes;
    memset(light->shadowMap, 0x80, shadowMapBytes);
    // A disc of the pattern value inside distance 123, a rim to 125, 0x80 beyond.
    // Whole-number distances compare as their squares, so each row is three
    // runs; the row below the last (y = 128) lands on the shadow map's first
    // row, all 0x80 as that map starts.
    const uint32_t value = settings.spotPatternValue;
    // Each row is centred at column 128. With value 255, row y = 0 gets 191 in columns 3..253,
    // then 255 over columns 5..251, which leaves a rim two columns wide on each side.
    for (int y = -128; y <= 128; y++) {
        uint8_t* row = block + (y + 128) * 256 + 128;
        memset(row - 128, 0x80, 256);
        const int rim = HalfWidth(125 * 125 - y * y), inner = HalfWidth(123 * 123 - y * y);
        if (rim >= 0) memset(row - rim, uint8_t((value + 128) / 2), size_t(2 * rim + 1));
        if (inner >= 0) memset(row - inner, uint8_t(value), size_t(2 * inner + 1));
    }
}

// The free camera starts at z = -400 with no rotation and is switched on only when the scene has
// no camera.
void PrepareView(SceneInfo* scene) {
    freeCamera.position = {0.0f, 0.0f, -400.0f};
    freeCamera.pitch = freeCamera.yaw = freeCamera.roll = 0.0f;
    freeCamera.enabled = 0;
    if (!scene->activeCamera) {
        LogPrintf("There is no Camera. Using USER...\n\n Press any key\n");
        freeCamera.enabled = 1;
    }
    for (uint32_t i = 0; i < scene->spotLightCount; i++) MakeSpotMaps(&scene->spotLights[i]);

    // The start frame truncated toward zero; values beyond any frame change nothing.
    double start = std::trunc(double(settings.startFrame));
    // A startFrame of 12.7 becomes 12, and it is used only when strictly between the first and
    // last frames; any other value keeps firstFrame.
    if (start > double(scene->firstFrame) && start < double(scene->lastFrame))
        scene->firstFrame = uint32_t(start);
    scene->currentFrame = float(scene->firstFrame);

    scene->blobState = static_cast<BlobState*>(precalcAllocators.allocate4K(sizeof(BlobState)));
    InitBlobEngine(scene, scene->blobState);

    // Entry 0 holds 0 instead of 1/0; entries 1..127 hold 1/n.
    reciprocalTable[0] = 0.0f;
    for (int n = 1; n < 128; n++) reciprocalTable[n] = 1.0f / float(n);
}

// All maps share one block of count + 1 images: slot 0 is the spare image, and map i sits in slot
// i + 1. Clearing the derived images gives MakeMaterials a clean start for its marks.
void LoadMaps(SceneInfo* scene) {
    LogPrintf("\nNumber of texturemaps: %d\n", int(scene->textureMapCount));
    Texel* block = AllocateImages(size_t(scene->textureMapCount) + 1);
    scene->spareImage = block;
    LogPrintf("\nLoading MAPS:\n");
    for (uint32_t i = 0; i < scene->textureMapCount; i++) {
        TextureMap& map = scene->textureMaps[i];
        Texel* slot = block + (size_t(i) + 1) * imageTexels;
        LoadJpeg(settings.mapDirectory, map.name, slot, 256, 256);
        map.image = slot;
        map.halfImage = map.quarterImage = map.eighthImage = nullptr;
    }
}

void MakeDarkerImage(const Texel* source, Texel* destination, int shift) {
    // Shifting the whole word moves bits across byte borders; the mask drops them.
    const uint32_t mask = (0xFFu >> shift) * 0x01010101u;
    // With shift 1, 0x80FF4020 shifts to 0x407FA010, and the mask 0x7F7F7F7F turns that into
    // 0x407F2010; the top byte is darkened too.
    for (size_t i = 0; i < imageTexels; i++) destination[i] = (source[i] >> shift) & mask;
}

// Works in three passes. Materials mark the darker copies they need, one block then holds every
// copy (halves, then quarters, then eighths), and finally each copy is made and the materials
// point at theirs.
void MakeMaterials(SceneInfo* scene) {
    LogPrintf("\nMaking MATERIALS:");
    scene->halfMapCount = scene->quarterMapCount = scene->eighthMapCount = 0;

    for (uint32_t i = 0; i < scene->materialCount; i++) {
        const Material& m = scene->materials[i];
        uint32_t a = m.map1.index, b = m.map2.index, f = m.materialFlags;
        bool darker = f & MaterialDarker;
        bool one = f & MaterialMapOne, two = f & MaterialMapTwo;
        // Both maps take halves, or quarters when darker. Shading 2 with map one takes a quarter,
        // or an eighth when darker. Otherwise darker maps take halves. The last pass repeats this
        // choice, with plain maps using their own image.
        if (one && two) {
            Texel* TextureMap::*field = darker ? &TextureMap::quarterImage : &TextureMap::halfImage;
            Mark(scene, a, field);
            Mark(scene, b, field);
        } else if (m.shading == 2 && one) {
            Mark(scene, a, darker ? &TextureMap::eighthImage : &TextureMap::quarterImage);
        } else if (darker) {
            if (one) Mark(scene, a, &TextureMap::halfImage);
            if (two) Mark(scene, b, &TextureMap::halfImage);
        }
    }

    uint32_t h = 0, q = 0, e = 0;
    for (uint32_t i = 0; i < scene->textureMapCount; i++) {
        const TextureMap& t = scene->textureMaps[i];
        h += t.halfImage == wanted;
        q += t.quarterImage == wanted;
        e += t.eighthImage == wanted;
    }
    LogPrintf("\nConverting texturemaps: %d\n", int(h + q + e));
    Texel* block = h + q + e ? AllocateImages(size_t(h) + q + e) : nullptr;
    scene->halfMaps = block;
    scene->quarterMaps = block ? block + size_t(h) * imageTexels : nullptr;
    scene->eighthMaps = block ? block + (size_t(h) + q) * imageTexels : nullptr;

    struct Kind {
        Texel* TextureMap::*field;
        Texel* images;
        uint32_t* count;
        int shift;
    };
    const Kind kinds[3] = {{&TextureMap::halfImage, scene->halfMaps, &scene->halfMapCount, 1},
                           {&TextureMap::quarterImage, scene->quarterMaps, &scene->quarterMapCount, 2},
                           {&TextureMap::eighthImage, scene->eighthMaps, &scene->eighthMapCount, 3}};
    // The counts were zeroed at the start, so each copy takes the next slot of its kind in map
    // order. One map can hold copies of several kinds.
    for (uint32_t i = 0; i < scene->textureMapCount; i++) {
        TextureMap& t = scene->textureMaps[i];
        for (const Kind& k : kinds) {
            if (t.*k.field != wanted) continue;
            Texel* image = k.images + size_t(*k.count) * imageTexels;
            (*k.count)++;
            t.*k.field = image;
            if (t.image) MakeDarkerImage(t.image, image, k.shift);
        }
    }

    for (uint32_t i = 0; i < scene->materialCount; i++) {
        Material& m = scene->materials[i];
        uint32_t a = m.map1.index, b = m.map2.index, f = m.materialFlags;
        bool darker = f & MaterialDarker;
        bool one = f & MaterialMapOne, two = f & MaterialMapTwo;
        if (one && two) {
            Texel* TextureMap::*field = darker ? &TextureMap::quarterImage : &TextureMap::halfImage;
            SetMap(m.map1, Image(scene, a, field));
            SetMap(m.map2, Image(scene, b, field));
        } else if (m.shading == 2 && one) {
            SetMap(m.map1, Image(scene, a, darker ? &TextureMap::eighthImage : &TextureMap::quarterImage));
        } else {
            Texel* TextureMap::*field = darker ? &TextureMap::halfImage : &TextureMap::image;
            if (one) SetMap(m.map1, Image(scene, a, field));
            if (two) SetMap(m.map2, Image(scene, b, field));
        }
    }
}

void MakeFaceNormals(SceneObject* object) {
    for (uint32_t i = 0; i < object->faceCount; i++) {
        Face& f = object->faces[i];
        VecTriangleNormal(f.a->position, f.b->position, f.c->position, f.normal);
        VecNormalise(f.normal, f.normal);
    }
}

// Compares every pair of vertices. With equal positions at k < i < j, rep[j] becomes k at step k
// and stays k at step i, since rep[i] is k.
void CalcVertexNormalsQuadratic(SceneObject* object) {
    uint32_t n = object->vertexCount;
    Vertex* v = object->vertices;
    uint32_t* rep = AllocateRep(n);
    for (uint32_t i = 0; i < n; i++) rep[i] = i;
    for (uint32_t i = 0; i < n; i++) {
        v[i].normal = {0.0f, 0.0f, 0.0f};
        v[i].shareCount = 0;
        for (uint32_t j = i + 1; j < n; j++)
            if (v[j].position.x == v[i].position.x && v[j].position.y == v[i].position.y &&
                v[j].position.z == v[i].position.z)
                rep[j] = rep[i];
    }
    FinishNormals(object, rep);
    free(rep);
}

// Same weld as the quadratic pass: every vertex points at the first vertex whose
// position compares equal, found through a hash of the folded bit patterns.
// A position with a NaN equals nothing, itself included, so it stays alone.
void CalcVertexNormals(SceneObject* object) {
    uint32_t n = object->vertexCount;
    Vertex* v = object->vertices;
    uint32_t* rep = AllocateRep(n);
    size_t size = 16;
    while (size < size_t(n) * 2) size *= 2;
    std::vector<uint32_t> table(size, UINT32_MAX);
    for (uint32_t i = 0; i < n; i++) {
        v[i].normal = {0.0f, 0.0f, 0.0f};
        v[i].shareCount = 0;
        rep[i] = i;
        const Vec3& p = v[i].position;
        if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z)) continue;
        uint64_t hash = FoldedBits(p.x) * 0x9E3779B97F4A7C15ull;
        hash = (hash ^ FoldedBits(p.y)) * 0xC2B2AE3D27D4EB4Full;
        hash = (hash ^ FoldedBits(p.z)) * 0x165667B19E3779F9ull;
        // Linear probing starts from the hash's upper half. A slot holding a different position
        // just means moving on to the next slot.
        for (size_t at = size_t(hash >> 32) & (size - 1);; at = (at + 1) & (size - 1)) {
            uint32_t first = table[at];
            if (first == UINT32_MAX) {
                table[at] = i;
                break;
            }
            const Vec3& q = v[first].position;
            if (q.x == p.x && q.y == p.y && q.z == p.z) {
                rep[i] = first;
                break;
            }
        }
    }
    FinishNormals(object, rep);
    free(rep);
}

void MakeBounds(SceneObject* object) {
    // An object without vertices keeps whatever bounds it had.
    if (object->vertexCount == 0) return;
    Vec3 hi = object->vertices[0].position, lo = hi;
    for (uint32_t i = 1; i < object->vertexCount; i++) {
        const Vec3& p = object->vertices[i].position;
        if (p.x > hi.x) hi.x = p.x;
        if (p.y > hi.y) hi.y = p.y;
        if (p.z > hi.z) hi.z = p.z;
        if (p.x < lo.x) lo.x = p.x;
        if (p.y < lo.y) lo.y = p.y;
        if (p.z < lo.z) lo.z = p.z;
    }
    object->boundsMax = hi;
    object->boundsMin = lo;
}

// LoadMaps must run before MakeMaterials, which reads the loaded images and relies on the derived
// fields LoadMaps cleared.
void DoPrecalcs(SceneInfo* scene) {
    LogPrintf("\nDOING PRECALCS:\n");
    PrepareView(scene);
    LoadMaps(scene);
    MakeMaterials(scene);
    for (uint32_t i = 0; i < scene->objectCount; i++) PrepareObject(&scene->objects[i]);
}
