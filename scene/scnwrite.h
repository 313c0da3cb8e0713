// Writing SCN scene files from an in-memory description: the inverse of the reader.
//
// Build an ScnScene, then WriteSCN / WriteSCNFile. Records refer to each other
// the way the file does: faces by vertex and material index, keyframer nodes and
// morph keys by record id, parentNode by index into `nodes` (noParent for none).
//
//   ScnScene s;
//   ScnMaterial stone;
//   stone.name = "stone";
//   s.materials.push_back(stone);
//   ScnObject cube;
//   cube.name = "cube";
//   cube.id = 1;
//   cube.vertices = {{{0, 0, 0}}, {{1, 0, 0}, 1, 0}, {{0, 1, 0}, 0, 1}};
//   cube.faces = {{0, 1, 2, 0}};
//   s.objects.push_back(cube);
//   ScnNode node;
//   node.id = 1;                 // kind NodeObject
//   node.tracks = {ScnVectorTrack(TrackPosition, {{0, {0, 0, 0}}, {50, {10, 0, 0}}})};
//   s.nodes.push_back(node);
//   AddEffectTrack(s, "fade", 100, {{0, 0.0f}, {25, 255.0f}});
//   std::vector<uint8_t> bytes = WriteSCN(s, &error);
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>
#include "scene/scn.h"

// A track: set `id` (0xB020... for nodes, 0xB901/0xB902 for materials, the
// parameter slot 0..11 for modifiers) and fill exactly one key vector, the kind
// that the id takes on its owner. With `makeTangents` the writer computes the
// tangents (float, vector: Kochanek-Bartels from tension, continuity, bias) and,
// for rotation keys, the accumulated `angle`, `orientation` and the quadrangle
// controls; rotation keys are then given as `angle` (radians) about `axis`
// relative to the previous key (the first relative to no rotation). Without it
// the keys are written as they stand.
struct ScnTrack {
    uint32_t id = 0;
    uint32_t loop = 0, loopLength = 0;
    bool makeTangents = true;
    std::vector<FloatKey> floatKeys;
    std::vector<VectorKey> vectorKeys;
    std::vector<RotationKey> rotationKeys;
    std::vector<StepKey> stepKeys;
    std::vector<MorphKey> morphKeys;     // `object` holds the object's id
};

struct ScnRotation { uint32_t frame; float angle; Vec3 axis; };   // relative to the previous key

// Tracks from plain key values (tension, continuity, bias and ease all zero).
ScnTrack ScnFloatTrack(uint32_t id, const std::vector<std::pair<uint32_t, float>>& keys);
ScnTrack ScnVectorTrack(uint32_t id, const std::vector<std::pair<uint32_t, Vec3>>& keys);
ScnTrack ScnRotationTrack(uint32_t id, const std::vector<ScnRotation>& keys);
ScnTrack ScnStepTrack(uint32_t id, const std::vector<std::pair<uint32_t, uint32_t>>& keys);
ScnTrack ScnMorphTrack(const std::vector<std::pair<uint32_t, uint32_t>>& keys);   // frame, object id

struct ScnVertex {
    Vec3 position;
    float u = 0, v = 0;
    uint16_t flags = 0;         // VertexUsesNormal, VertexLit, ...
};
struct ScnFace {
    uint16_t a = 0, b = 0, c = 0;
    uint16_t material = 0;      // index into ScnScene::materials
    uint16_t flags = 0;         // FaceTwoSided, FaceAdditive, ...
};
struct ScnModifier {
    uint32_t kind = 1;          // 1 bend, 2 taper, 3 stretch
    uint32_t modifierFlags = 0;
    Matrix34 gizmo = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    Vec3 boundsMin = {0, 0, 0}, boundsMax = {0, 0, 0};
    float params[12] = {};      // whole-number parameters: store their bits with std::bit_cast
    std::vector<ScnTrack> paramTracks;   // id = parameter slot 0..11, float keys
};
struct ScnObject {
    std::string name;           // the reader keeps 11 characters
    uint32_t flags = 0;         // ObjectNeverDrawn, ObjectSorted, ObjectLate
    uint32_t id = 0;
    uint32_t parentNode = noParent;
    std::vector<ScnVertex> vertices;
    std::vector<ScnFace> faces;
    std::vector<ScnModifier> modifiers;
};
struct ScnCamera {
    std::string name;
    uint32_t flags = 0, id = 0, parentNode = noParent;
    uint32_t targetId = 0, targetParentNode = noParent;
};
struct ScnOmniLight {
    std::string name;
    uint32_t flags = 0, id = 0, parentNode = noParent;
};
using ScnSpotLight = ScnCamera;          // same fields in the file
struct ScnDummy {
    std::string name;
    uint32_t flags = 0, id = 0, parentNode = noParent;
};
struct ScnMapEntry {
    uint32_t id = MapEntryOne;  // MapEntryOne, MapEntryTwo, MapEntryThree
    uint32_t index = 0;         // into ScnScene::textureMaps
    uint32_t amount = 0;
};
struct ScnMaterial {
    std::string name;
    uint32_t firstWord = 0;
    uint32_t shading = 0;
    uint32_t materialFlags = 0; // MaterialDarker, MaterialMapOne, MaterialMapTwo
    Vec3 colours[3] = {};
    uint32_t words[6] = {};
    std::vector<ScnMapEntry> maps;
    std::vector<ScnTrack> tracks;        // TrackUOffset, TrackVOffset (float keys)
};
struct ScnTextureMap {
    std::string name;           // JPEG under the map directory, e.g. "wall.jpg"
    uint32_t word = 0;
};
struct ScnNode {
    uint32_t kind = NodeObject; // NodeKind
    uint32_t id = 0;            // record id; for target kinds the camera's or spot's targetId
    std::vector<ScnTrack> tracks;
    uint32_t word = 0;          // carried, never read
};
struct ScnScene {
    std::vector<ScnObject> objects;
    std::vector<ScnCamera> cameras;
    std::vector<ScnOmniLight> omniLights;
    std::vector<ScnSpotLight> spotLights;
    std::vector<ScnDummy> dummies;
    std::vector<ScnNode> nodes;
    std::vector<ScnMaterial> materials;
    std::vector<ScnTextureMap> textureMaps;
    uint32_t faceTotal = ~0u;   // ~0u: the number of faces of all objects
    uint32_t secondTotal = 0;
    uint32_t firstFrame = 0, lastFrame = 100;
    uint32_t headerWords[6] = {};
};

// Adds a dummy called `name` (e.g. "fade", "blur", "tvanim", "cloudfade",
// "cloudspeed", "crossfade") and a dummy node carrying its effect track.
void AddEffectTrack(ScnScene& scene, const std::string& name, uint32_t id,
                    const std::vector<std::pair<uint32_t, float>>& keys);

// The file's bytes. An inconsistent description (index past its array, key kind
// that does not fit the track id, name too long) gives an empty result and a
// reason in *error.
std::vector<uint8_t> WriteSCN(const ScnScene& scene, std::string* error = nullptr);
bool WriteSCNFile(const ScnScene& scene, const std::string& path, std::string* error = nullptr);
