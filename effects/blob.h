// Metaball surface of the first 3D scene: a scalar field sampled on an N^3 grid
// inside the box of the "blob" object, walked with marching cubes from each
// blob centre, drawn with a sphere-mapped environment picture.
#pragma once
#include <cstdint>
#include "scene/scene.h"

constexpr int maxBlobLights = 50;
constexpr uint32_t maxBlobFaces = 6000;
constexpr uint32_t maxBlobVertices = 3 * maxBlobFaces;

struct GridCell {
    float value;
    float gradient[3];
    uint8_t visited;        // the cube whose lowest corner is this point was walked
    uint8_t computed;       // value is this frame's
    uint8_t below;          // value < threshold
};

// One cube on the surface walk's explicit stack.
struct BlobWalkFrame {
    int32_t x, y, z;
    uint16_t edges;         // edgeTable entry of the cube
    uint8_t nextSide;       // next neighbour direction to try (0..5)
};

struct BlobState {
    float threshold;
    int32_t gridSize;
    int32_t activeBlobCount;
    int32_t blobCount;
    Vec3* blobCentres;          // grid units, relative to the grid centre
    float* blobWeights;
    float fieldFalloff;
    float fieldGain;
    int32_t gridSizeSquared;
    int32_t gridHalf;
    float originX, farX, originY, farY, originZ, farZ;
    Vertex* blobVertices;       // maxBlobVertices
    uint32_t blobVertexCount;
    Face* blobFaces;            // maxBlobFaces
    uint32_t blobFaceCount;
    Camera* camera;
    SceneObject* blobObject;    // null: engine off for this scene
    Texel* envMap;              // 256 x 256 in a 262144-byte block
    int32_t cursorX, cursorY, cursorZ;
    GridCell* grid;             // index x + y * N + z * N^2
    BlobWalkFrame* walkStack;   // (N - 1)^3 frames: one per cube at most
};

struct BlobGlobals {
    OmniLight* blobLights[maxBlobLights];   // shared by all scenes
    float blobCutoff;                       // threshold * 400
};
extern BlobGlobals blobGlobals;

void InitBlobEngine(SceneInfo* scene, BlobState* state);
void UpdateBlobs(Camera* camera, BlobState* state);
// UpdateBlobs before drawing, in two steps: the centres from the scene (false
// when there is nothing to draw), then the field and the surface of this
// frame, which read only the state and need no view.
bool PlaceBlobs(Camera* camera, BlobState* state);
void BuildBlobField(BlobState* state);

// Pieces of the engine, exposed for tests and benchmarks.
bool AllocBlobGrid(BlobState* state, int n, int blobCount);   // false when memory ran out
void ReleaseBlobGrid(BlobState* state);                       // tests only; the show keeps it
void ResetBlobGrid(BlobState* state);
float FieldValue(const BlobState* state, int x, int y, int z);
void SampleCorner(BlobState* state, int x, int y, int z);
int CubeIndex(BlobState* state, int x, int y, int z);
void TrackSurface(BlobState* state);
void BuildBlobSurface(BlobState* state);
void EdgeVertex(const BlobState* state, int x1, int y1, int z1, int x2, int y2, int z2, Vertex* out);
void DrawBlobs(BlobState* state);
// DrawBlobs in two steps: the vertices into view and screen space (they read
// only the state and the view), then the faces culled, clipped and drawn.
void ProjectBlobVertices(BlobState* state);
void DrawBlobFaces(BlobState* state);
