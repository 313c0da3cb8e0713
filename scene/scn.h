// SCN scene files: reader and release.
#pragma once
#include "scene/scene.h"

// Chunk and sub-chunk ids.
enum : uint32_t {
    ChunkObjects = 0x4100, ChunkOmniLights = 0x4600, ChunkSpotLights = 0x4610,
    ChunkCameras = 0x4700, ChunkKeyframer = 0x8000, ChunkTextureMaps = 0xA200,
    ChunkMaterials = 0xAFFF, ChunkDummies = 0xB011,
    SubFaces = 0x4120, SubModifier = 0x4130, SubVertices = 0x4140,
    MapEntryOne = 0xA220, MapEntryThree = 0xA240, MapEntryTwo = 0xA250,
};
// Track ids of keyframer nodes (meaning by node kind) and of materials.
enum : uint32_t {
    TrackPosition = 0xB020, TrackRotation = 0xB021, TrackScale = 0xB022,
    TrackCaster = 0xB023, TrackReceiver = 0xB024, TrackHide = 0xB025,
    TrackEffect = 0xB025,           // dummies: the named effect track
    TrackMorph = 0xB026, TrackTargetPosition = 0xB030, TrackFov = 0xB031,
    TrackRoll = 0xB032, TrackHotspot = 0xB040, TrackFalloff = 0xB041,
    TrackColour = 0xB042, TrackUOffset = 0xB901, TrackVOffset = 0xB902,
};
constexpr uint32_t scnMagic = 0x004E4353;      // "SCN\0"
constexpr uint32_t scnSceneInfoTag = 0x3D3D;
constexpr uint32_t scnHeaderSize = 84;

enum ScnKeyKind : uint32_t { KeyNone = 0, KeyFloat, KeyVector, KeyRotation, KeyStep, KeyMorph };
uint32_t ScnKeySize(ScnKeyKind kind);
// Key kind and TrackSet slot of a keyframer track id for a node kind; KeyNone
// when the node kind has no such track. Dummies report their effect track as
// KeyFloat with slot 7 (kept outside the set).
ScnKeyKind ScnTrackKind(uint32_t nodeKind, uint32_t trackId, uint32_t* slot);

struct ScnReader {
    char lastError[512];        // text of the last error box, empty after a good load
};
extern ScnReader scnReader;

// 1 on success, 0 when the member cannot be read or is not a valid scene, -104 out of memory.
// On 0 or -104 the scene is left all zero.
int LoadSCN(char* path, SceneInfo* scene);
// Parses SCN bytes already in memory (the archive layer is not involved).
int ParseSCN(const uint8_t* data, uint32_t size, const char* name, SceneInfo* scene);
void DestroyScene(SceneInfo* scene);
