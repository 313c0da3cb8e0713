// A small scene for the whole-pipeline tests, written with the SCN writer and
// read back: a textured cube, a lit sphere, a two-sided card, a floor that
// crosses the screen edges, a sorted additive box, a bent column, an omni and a
// spot light, one camera moving around them.
#pragma once
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>
#include <string>
#include <vector>
#include "parts/precalc.h"
#include "scene/scn.h"
#include "scene/scnwrite.h"

// Designated initializers leave the remaining fields at their defaults on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"


// Small meshes of its own, so that the golden pictures do not move with the
// content tools. Each triangle is turned so that (a - b) x (c - b) points along
// `outward`, the side the renderer draws.
struct Mesh {
    // Plain vertex and face lists; MakeObject copies them into an ScnObject.
    std::vector<ScnVertex> vertices;
    std::vector<ScnFace> faces;
};

// Swapping a and c reverses the winding, which turns the normal round. A normal at right angles to
// outward (dot exactly 0) keeps the given order. Example: a (1, 0, 0), b (0, 0, 0), c (0, 1, 0)
// give n (0, 0, 1); with outward (0, 0, -1) the dot is -1, so the face is stored as c, b, a.
inline void AddTriangle(Mesh& m, uint16_t a, uint16_t b, uint16_t c, Vec3 outward, uint16_t material)
{
    const Vec3 pa = m.vertices[a].position, pb = m.vertices[b].position, pc = m.vertices[c].position;
    const Vec3 u = {pa.x - pb.x, pa.y - pb.y, pa.z - pb.z}, w = {pc.x - pb.x, pc.y - pb.y, pc.z - pb.z};
    const Vec3 n = {u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
    if (n.x * outward.x + n.y * outward.y + n.z * outward.z < 0) std::swap(a, c);
    m.faces.push_back({a, b, c, material, 0});
}

inline Mesh Box(Vec3 size, uint16_t material)
{
    Mesh m;
    const Vec3 h = {size.x / 2, size.y / 2, size.z / 2};
    // Six faces, each with four vertices of its own, so each face gets the full 0 to 1 texture
    // square: 24 vertices and 12 triangles.
    for (int axis = 0; axis < 3; axis++)
        for (int sign = -1; sign <= 1; sign += 2) {
            Vec3 n = {0, 0, 0};
            (axis == 0 ? n.x : axis == 1 ? n.y : n.z) = (float)sign;
            const uint16_t base = (uint16_t)m.vertices.size();
            for (int k = 0; k < 4; k++) {
                const float s = k & 1 ? 1.0f : -1.0f, t = k & 2 ? 1.0f : -1.0f;
                Vec3 p;
                if (axis == 0) p = {sign * h.x, s * h.y, t * h.z};
                else if (axis == 1) p = {s * h.x, sign * h.y, t * h.z};
                else p = {s * h.x, t * h.y, sign * h.z};
                // (s + 1) / 2 maps the corner signs -1 and 1 to texture coordinates 0 and 1.
                m.vertices.push_back({p, (s + 1) / 2, (t + 1) / 2, 0});
            }
            // Corners k = 0 to 3 sit at (s, t) = (-, -), (+, -), (-, +), (+, +). Triangles 0-1-2
            // and 1-3-2 cover the quad, and AddTriangle orients both along n.
            AddTriangle(m, base, (uint16_t)(base + 1), (uint16_t)(base + 2), n, material);
            AddTriangle(m, (uint16_t)(base + 1), (uint16_t)(base + 3), (uint16_t)(base + 2), n, material);
        }
    return m;
}

// Rows of `segments` + 1 points from `profile` (radius, height) turned about y.
inline Mesh Lathe(const std::vector<std::pair<float, float>>& profile, int segments, uint16_t material)
{
    Mesh m;
    const int rows = (int)profile.size();
    // Each row repeats its first point at j = segments, so u runs from 0 to 1 without wrapping. v
    // goes from 0 at the first profile point to 1 at the last.
    for (int i = 0; i < rows; i++)
        for (int j = 0; j <= segments; j++) {
            const double a = 6.283185307179586 * j / segments;
            const float r = profile[i].first;
            m.vertices.push_back({{(float)(r * std::cos(a)), profile[i].second, (float)(r * std::sin(a))},
                                  (float)j / segments, (float)i / (rows - 1), 0});
        }
    for (int i = 0; i + 1 < rows; i++)
        for (int j = 0; j < segments; j++) {
            // Rows are segments + 1 vertices apart. Example: segments 10, i 1, j 2 give a 13, b
            // 14, c 24, d 25.
            const uint16_t a = (uint16_t)(i * (segments + 1) + j), b = (uint16_t)(a + 1);
            const uint16_t c = (uint16_t)(a + segments + 1), d = (uint16_t)(c + 1);
            const double mid = 6.283185307179586 * (j + 0.5) / segments;
            // out is the horizontal direction through the middle of this quad.
            const Vec3 out = {(float)std::cos(mid), 0, (float)std::sin(mid)};
            // The profile runs upwards on the outside: its normal is (dy, -dr).
            const float dr = profile[i + 1].first - profile[i].first, dy = profile[i + 1].second - profile[i].second;
            // Example: a wall from (6, 0) to (6, 10) gives dr 0, dy 10, so outward is out * 10,
            // horizontal. A bottom cap from (0, 0) to (6, 0) gives (0, -6, 0), pointing down.
            const Vec3 outward = {out.x * dy, -dr, out.z * dy};
            // Points at radius 0 all lie on the axis. The triangle with two corners on that row
            // would have no area, so it is left out.
            if (profile[i].first != 0) AddTriangle(m, a, b, c, outward, material);
            if (profile[i + 1].first != 0) AddTriangle(m, b, d, c, outward, material);
        }
    return m;
}

inline Mesh Sphere(float radius, int rings, int segments, uint16_t material)
{
    std::vector<std::pair<float, float>> profile;
    for (int i = 0; i <= rings; i++) {
        const double a = 3.141592653589793 * i / rings;
        // The profile runs from the bottom pole (0, -radius) to the top one (0, radius) in rings +
        // 1 points. Sphere(20, 10, 16) gives 11 rows of 17 vertices.
        profile.push_back({(float)(radius * std::sin(a)), (float)(-radius * std::cos(a))});
    }
    return Lathe(profile, segments, material);
}

// A card in the x-y plane facing -z.
inline Mesh Card(float width, float height, uint16_t material, uint16_t faceFlags)
{
    Mesh m;
    for (int k = 0; k < 4; k++) {
        const float s = k & 1 ? 1.0f : 0.0f, t = k & 2 ? 1.0f : 0.0f;
        // x runs from -width / 2 to width / 2. t = 0 is the top edge (y = height / 2), so v grows
        // downwards.
        m.vertices.push_back({{(s - 0.5f) * width, (0.5f - t) * height, 0}, s, t, 0});
    }
    AddTriangle(m, 0, 1, 2, {0, 0, -1}, material);
    AddTriangle(m, 1, 3, 2, {0, 0, -1}, material);
    // Overwrites the 0 that AddTriangle stored.
    for (ScnFace& f : m.faces) f.flags = faceFlags;
    return m;
}

inline void SetVertexFlags(Mesh& m, uint16_t flags)
{
    for (ScnVertex& v : m.vertices) v.flags = flags;
}
inline void AddFaceFlags(Mesh& m, uint16_t flags)
{
    for (ScnFace& f : m.faces) f.flags = (uint16_t)(f.flags | flags);
}
// Lays a mesh on its back: y becomes z.
inline void TurnDown(Mesh& m)
{
    // (x, y, z) becomes (x, -z, y), a rotation that keeps each triangle's winding. The card's -z
    // facing direction (0, 0, -1) becomes (0, 1, 0), upwards.
    for (ScnVertex& v : m.vertices) v.position = {v.position.x, -v.position.z, v.position.y};
}
inline ScnObject MakeObject(const std::string& name, uint32_t id, const Mesh& m, uint32_t flags = 0)
{
    ScnObject o;
    o.name = name;
    o.id = id;
    o.flags = flags;
    o.vertices = m.vertices;
    o.faces = m.faces;
    return o;
}

// Each value is the index of its material in s.materials, in the order set below.
enum : uint16_t { MatChecker, MatLit, MatDual, MatLitTexture, MatEnv };

inline ScnTrack Scale1() { return ScnVectorTrack(TrackScale, {{0, {1, 1, 1}}}); }

// Every object node gets a unit-scale track after its given tracks and carries the object's id.
inline void AddObjectNode(ScnScene& s, const ScnObject& o, std::vector<ScnTrack> tracks)
{
    s.objects.push_back(o);
    tracks.push_back(Scale1());
    s.nodes.push_back({.kind = NodeObject, .id = o.id, .tracks = std::move(tracks)});
}

inline ScnScene PipelineTestScene()
{
    ScnScene s;
    s.firstFrame = 0;
    s.lastFrame = 100;
    // Texture maps 0 and 1 are named here; LoadPipelineScene paints their images after reading.
    s.textureMaps = {{"pipe_checker.jpg"}, {"pipe_env.jpg"}};
    ScnMaterial checker{.name = "checker", .materialFlags = MaterialMapOne, .maps = {{MapEntryOne, 0, 100}}};
    ScnMaterial lit{.name = "lit", .shading = 2};
    ScnMaterial dual{.name = "dual", .materialFlags = MaterialMapOne | MaterialMapTwo,
                     .maps = {{MapEntryOne, 0, 100}, {MapEntryTwo, 1, 100}}};
    ScnMaterial litTexture{.name = "littex", .shading = 2, .materialFlags = MaterialMapOne,
                           .maps = {{MapEntryOne, 0, 100}}};
    ScnMaterial env{.name = "env", .materialFlags = MaterialMapTwo, .maps = {{MapEntryTwo, 1, 100}}};
    // The key values are 0 at frame 0 and 2 at frame 100.
    dual.tracks = {ScnFloatTrack(TrackUOffset, {{0, 0.0f}, {100, 2.0f}})};
    s.materials = {checker, lit, dual, litTexture, env};

    Mesh cube = Box({30, 30, 30}, MatChecker);
    // The key at frame 100 turns by 3.0 about (0.3, 1, 0.2), so the cube tumbles rather than only
    // spinning about y.
    AddObjectNode(s, MakeObject("cube", 1, cube),
                  {ScnVectorTrack(TrackPosition, {{0, {-45, 0, 0}}}),
                   ScnRotationTrack(TrackRotation, {{0, 0, {0, 1, 0}}, {100, 3.0f, {0.3f, 1, 0.2f}}})});

    Mesh sphere = Sphere(20, 10, 16, MatLit);
    SetVertexFlags(sphere, VertexUsesNormal | VertexLit);
    // The sphere has a caster step of 1 from frame 0, and the floor has a receiver step of 1.
    AddObjectNode(s, MakeObject("sphere", 2, sphere),
                  {ScnVectorTrack(TrackPosition, {{0, {40, 5, 0}}}), ScnStepTrack(TrackCaster, {{0, 1}})});

    Mesh card = Card(40, 30, MatLitTexture, FaceTwoSided);
    SetVertexFlags(card, VertexUsesNormal | VertexLit);
    // 6.2831853 is one full turn about y over the 100 frames. Being two-sided, the card shows both
    // faces as it turns.
    AddObjectNode(s, MakeObject("card", 3, card),
                  {ScnVectorTrack(TrackPosition, {{0, {0, 10, 45}}}),
                   ScnRotationTrack(TrackRotation, {{0, 0, {0, 1, 0}}, {100, 6.2831853f, {0, 1, 0}}})});

    // 400 by 400, laid down to face up at y = -25.
    Mesh floor = Card(400, 400, MatDual, 0);
    TurnDown(floor);
    SetVertexFlags(floor, VertexUsesNormal | VertexEnvToSecond);
    AddObjectNode(s, MakeObject("floor", 4, floor),
                  {ScnVectorTrack(TrackPosition, {{0, {0, -25, 0}}}), ScnStepTrack(TrackReceiver, {{0, 1}})});

    Mesh glass = Box({16, 16, 16}, MatChecker);
    AddFaceFlags(glass, FaceAdditive | FaceFiltered);
    // The glass moves between (0, 30, -20) and (0, 10, 20) over the show.
    AddObjectNode(s, MakeObject("glass", 5, glass, ObjectSorted),
                  {ScnVectorTrack(TrackPosition, {{0, {0, 30, -20}}, {100, {0, 10, 20}}})});

    // Profile: bottom cap out to radius 6, a wall up to 40 in rows of 10, then a top cap back to
    // the axis. That gives 7 rows of 11 vertices.
    Mesh column = Lathe({{0, 0}, {6, 0}, {6, 10}, {6, 20}, {6, 30}, {6, 40}, {0, 40}}, 10, MatEnv);
    SetVertexFlags(column, VertexUsesNormal | VertexEnvToFirst);
    AddFaceFlags(column, FaceWrapFix);
    ScnObject bent = MakeObject("column", 6, column, ObjectLate);
    ScnModifier bend;
    bend.kind = 1;
    // These bounds are the column's own extent: radius 6 and height 0 to 40.
    bend.boundsMin = {-6, 0, -6};
    bend.boundsMax = {6, 40, 6};
    bend.params[0] = 10;
    bend.params[2] = std::bit_cast<float>(2u);    // the tool's z: the column's height here
    // The first parameter track goes 0, 90, 10 at frames 0, 50 and 100.
    bend.paramTracks = {ScnFloatTrack(0, {{0, 0.0f}, {50, 90.0f}, {100, 10.0f}})};
    bent.modifiers = {bend};
    AddObjectNode(s, bent, {ScnVectorTrack(TrackPosition, {{0, {0, -25, 80}}})});

    s.omniLights.push_back({.name = "omni", .id = 20});
    s.nodes.push_back({.kind = NodeOmni, .id = 20, .tracks = {
        ScnVectorTrack(TrackPosition, {{0, {60, 80, -60}}}), ScnVectorTrack(TrackColour, {{0, {1, 0.9f, 0.8f}}})}});
    // The spot's targetId 31 is the id of the target node added below.
    s.spotLights.push_back({.name = "spot", .id = 30, .targetId = 31});
    s.nodes.push_back({.kind = NodeSpot, .id = 30, .tracks = {
        ScnVectorTrack(TrackPosition, {{0, {30, 150, -30}}}), ScnVectorTrack(TrackColour, {{0, {1, 1, 1}}}),
        ScnFloatTrack(TrackFalloff, {{0, 70.0f}}), ScnFloatTrack(TrackHotspot, {{0, 50.0f}})}});
    s.nodes.push_back({.kind = NodeSpotTarget, .id = 31, .tracks = {
        ScnVectorTrack(TrackTargetPosition, {{0, {20, -25, 0}}})}});
    s.cameras.push_back({.name = "camera", .id = 40, .targetId = 41});
    // The camera goes out to (120, 30, -90) at frame 50 and returns to its start at frame 100,
    // looking at (0, 0, 10) with fov 60.
    s.nodes.push_back({.kind = NodeCamera, .id = 40, .tracks = {
        ScnVectorTrack(TrackPosition, {{0, {-30, 40, -160}}, {50, {120, 30, -90}}, {100, {-30, 40, -160}}}),
        ScnFloatTrack(TrackFov, {{0, 60.0f}})}});
    s.nodes.push_back({.kind = NodeCameraTarget, .id = 41, .tracks = {
        ScnVectorTrack(TrackTargetPosition, {{0, {0, 0, 10}}})}});
    return s;
}

// Reads the scene, prepares it and paints its two texture maps (and the images
// the materials were given) with fixed patterns, so that nothing depends on
// picture files. False, with a reason, when the scene cannot be read.
inline bool LoadPipelineScene(SceneInfo* scene, std::string* error)
{
    // The scene goes through both the writer and the parser. An empty byte vector counts as
    // failure, and *error is not touched here.
    std::vector<uint8_t> bytes = WriteSCN(PipelineTestScene(), error);
    if (bytes.empty()) return false;
    // Only a result of 1 counts as success.
    if (ParseSCN(bytes.data(), (uint32_t)bytes.size(), "pipe.scn", scene) != 1) {
        *error = "ParseSCN failed";
        return false;
    }
    DoPrecalcs(scene);
    // Each image is written as 256 by 256 texels. Kind 0 is a checker of 32-texel squares, chosen
    // by the parity of (x >> 5) ^ (y >> 5): x 40, y 10 gives 1 ^ 0 = 1, the first colour. Any
    // other kind holds x in bits 16 to 23, y in bits 8 to 15, and (x + y) & 255 below.
    auto paint = [](Texel* image, int kind) {
        if (!image) return;
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++) {
                uint32_t c;
                if (kind == 0) c = ((x >> 5) ^ (y >> 5)) & 1 ? 0xE0C040 : 0x3050A0;
                else c = (uint32_t)(x << 16 | y << 8 | ((x + y) & 255));
                image[y * 256 + x] = c;
            }
    };
    // Map i gets pattern i, so map 0 is the checker and every later map gets the gradient.
    for (uint32_t i = 0; i < scene->textureMapCount; i++) paint(scene->textureMaps[i].image, (int)i);
    for (uint32_t i = 0; i < scene->materialCount; i++) {
        Material& m = scene->materials[i];
        // Material images are painted by slot: the checker for map1 and the gradient for map2.
        if (m.map1.image) paint(m.map1.image, 0);
        if (m.map2.image) paint(m.map2.image, 1);
    }
    return true;
}

#pragma GCC diagnostic pop
