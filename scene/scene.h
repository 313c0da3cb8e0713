// The scene model: one SceneInfo holds a loaded scene with its meshes, lights,
// cameras, materials, texture maps, keyframer and the renderer's per-frame lists.
// Plain records; every array hanging off a SceneInfo belongs to it.
#pragma once
#include <cstdint>
#include "core/frame.h"
#include "core/math.h"
#include "scene/keys.h"


struct Material;
struct BlobState;

// Object flags.
inline constexpr uint32_t ObjectNeverDrawn = 0x01;
inline constexpr uint32_t ObjectSorted = 0x02;
inline constexpr uint32_t ObjectLate = 0x04;
inline constexpr uint32_t ObjectMorph = 0x10;
inline constexpr uint32_t ObjectHidden = 0x20;
inline constexpr uint32_t ObjectCulled = 0x40;
inline constexpr uint32_t ObjectLightCulled = 0x80;
inline constexpr uint32_t ObjectCaster = 0x100;
inline constexpr uint32_t ObjectReceiver = 0x200;
// Vertex flags: file bits, view outcodes, light outcodes.
inline constexpr uint32_t VertexUsesNormal = 0x01;
inline constexpr uint32_t VertexLit = 0x02;
inline constexpr uint32_t VertexEnvToSecond = 0x04;
inline constexpr uint32_t VertexEnvToFirst = 0x08;
inline constexpr uint32_t OutLeft = 0x10000;
inline constexpr uint32_t OutRight = 0x20000;
inline constexpr uint32_t OutTop = 0x40000;
inline constexpr uint32_t OutBottom = 0x80000;
inline constexpr uint32_t OutBehind = 0x100000;
inline constexpr uint32_t ClippedVertex = 0x200000;
inline constexpr uint32_t OutcodeMask = 0x1F0000;
inline constexpr uint32_t LightOutLeft = 0x1000000;
inline constexpr uint32_t LightOutRight = 0x2000000;
inline constexpr uint32_t LightOutTop = 0x4000000;
inline constexpr uint32_t LightOutBottom = 0x8000000;
inline constexpr uint32_t LightOutBehind = 0x10000000;
inline constexpr uint32_t LightClippedVertex = 0x20000000;
inline constexpr uint32_t LightOutcodeMask = 0x1F000000;
// Face flags.
inline constexpr uint32_t FaceTwoSided = 0x01;
inline constexpr uint32_t FaceAdditive = 0x02;
inline constexpr uint32_t FaceFiltered = 0x04;
inline constexpr uint32_t FaceWrapFix = 0x08;
inline constexpr uint32_t FaceCulled = 0x20;
inline constexpr uint32_t FaceLightCulled = 0x40;
constexpr uint32_t HiddenFlag = 0x20;      // cameras and lights
constexpr uint32_t noParent = 0xFFFF;

struct Vertex {
    Vec3 position;
    float u, v;
    uint32_t vertexFlags;
    Vec3 normal;
    // renderer's working fields
    Vec3 viewPosition;      // view space, y negated
    Vec3 lightPosition;     // spot-light space, y negated
    float screenX;          // 16.16 column held in a float
    float screenY;
    int32_t pixelX, pixelY;
    float secondU, secondV;
    float red, green, blue;
    uint32_t shareCount;
};

struct Face {
    Vertex* a; Vertex* b; Vertex* c;
    uint32_t faceFlags;
    Vec3 normal;
    Material* material;
};

struct Modifier {
    uint32_t kind;              // 1 bend, 2 taper, 3 stretch
    Modifier* lastApplied;
    uint32_t modifierFlags;     // 0x01 applied, 0x02 active, 0x04 changed this frame
    Matrix34 gizmo;
    Vec3 centre;
    Vec3 boundsMin, boundsMax;
    Vec3* input;                // vertexCount positions
    float params[12];
    Track* paramTracks[12];
    Modifier* next;
};

struct SceneObject {
    char name[12];
    uint32_t flags;
    uint32_t id;
    uint32_t parentNode;
    uint32_t vertexCount, faceCount;
    Face* faces;
    Vertex* vertices;
    Vec3 position;
    Vec3 scale;
    Quat rotation;
    SceneObject* morphFrom;
    SceneObject* morphTo;
    float morphBlend;
    Modifier* modifiers;
    Vec3 boundsMax, boundsMin;
    Vec3 viewCentre;
    float viewRadius;
    Matrix34 world;
};

struct Camera {
    char name[12];
    uint32_t flags;
    uint32_t id;
    uint32_t parentNode;
    uint32_t targetId;
    uint32_t targetParentNode;
    Vec3 position;
    Vec3 target;
    float fov;
    float roll;
    Matrix34 view;
};

struct OmniLight {
    char name[12];
    uint32_t flags;
    uint32_t id;
    uint32_t parentNode;
    Vec3 position;
    Vec3 viewPosition;
    Vec3 colour;
};

struct SpotLight {
    char name[12];
    uint32_t flags;
    uint32_t id;
    uint32_t parentNode;
    uint32_t targetId;
    uint32_t targetParentNode;
    Vec3 position;
    Vec3 target;
    float roll;
    float hotspot;
    float falloff;
    Vec3 colour;
    uint8_t* shadowMap;         // 256 x 257 bytes inside a block with spare rows (see shadow code)
    uint8_t* spotPattern;       // 256 x 256
    Matrix34 lightView;
    float lightScale;
    Vec3 lightPlanes[4];
};

struct MaterialMap {
    uint32_t index;             // into textureMaps
    uint32_t amount;
    Texel* image;
    Texel* image2;              // always the same image as `image`
};

struct Material {
    char name[64];
    uint32_t firstWord;
    uint32_t shading;
    uint32_t materialFlags;     // 0x08 darker images, 0x10 map one, 0x20 map two
    Vec3 colours[3];
    uint32_t words[6];
    MaterialMap map1;           // chunk 0xA220
    MaterialMap map2;           // chunk 0xA250
    uint32_t map3Index, map3Amount;   // chunk 0xA240, unused
    Track* vOffsetTrack; float vOffset;
    Track* uOffsetTrack; float uOffset;
};
inline constexpr uint32_t MaterialDarker = 0x08;
inline constexpr uint32_t MaterialMapOne = 0x10;
inline constexpr uint32_t MaterialMapTwo = 0x20;

struct TextureMap {
    char name[64];
    uint32_t word;
    Texel* image;
    Texel* halfImage;           // during preparation the value 1 marks "wanted"
    Texel* quarterImage;
    Texel* eighthImage;
};

enum NodeKind : uint32_t {
    NodeObject = 1, NodeCamera = 2, NodeCameraTarget = 3, NodeOmni = 4,
    NodeSpot = 5, NodeSpotTarget = 6, NodeDummy = 7,
};

struct TrackSet { Track* slot[7]; };

struct KeyNode {
    uint32_t kind;
    void* target;               // SceneObject*, Camera*, OmniLight* or SpotLight* by kind
    TrackSet tracks;
};

struct DrawEntry { int32_t depthKey; uint32_t objectIndex; };
struct SortEntry { int32_t depthKey; Face* face; };

struct SceneInfo {
    SceneObject* objects; uint32_t objectCount;
    Camera* cameras; uint32_t cameraCount;
    OmniLight* omniLights; uint32_t omniLightCount;
    SpotLight* spotLights; uint32_t spotLightCount;
    SceneObject* dummies; uint32_t dummyCount;
    KeyNode* nodes; uint32_t nodeCount;
    Material* materials; uint32_t materialCount;
    TextureMap* textureMaps; uint32_t textureMapCount;
    Texel* halfMaps; uint32_t halfMapCount;
    Texel* quarterMaps; uint32_t quarterMapCount;
    Texel* eighthMaps; uint32_t eighthMapCount;
    uint32_t faceTotal;
    uint32_t firstFrame, lastFrame;
    float currentFrame;
    Texel* spareImage;
    Camera* activeCamera;
    SpotLight* activeSpotLight;
    DrawEntry* drawListA; uint32_t drawListACount;
    DrawEntry* drawListB; uint32_t drawListBCount;
    DrawEntry* drawListC; uint32_t drawListCCount;
    DrawEntry* drawListD; uint32_t drawListDCount;
    SortEntry* sortList; uint32_t sortListCount;
    uint32_t sortListCapacity;  // entries in sortList: every face of the scene
    Track* fadeTrack;
    Track* blurTrack;
    BlobState* blobState;
    Texel* cloudTexture;
    // header words carried from the file and never read
    uint32_t secondTotal;
    uint32_t headerWords[6];
    // everything the reader allocated for this scene, freed by DestroyScene
    void* ownedMemory;
};

// Effect tracks attached by the reader from dummies named "tvanim", "cloudfade",
// "cloudspeed" and "crossfade" (the last scene loaded that has one wins).
struct EffectTracks {
    Track* tvAnimTrack;
    Track* cloudFadeTrack;
    Track* cloudSpeedTrack;
    Track* crossfadeTrack;
};
extern EffectTracks effectTracks;
