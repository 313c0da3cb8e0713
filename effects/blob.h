// Metaball surface of the first 3D scene.
#pragma once
#include "scene/scene.h"

// Filled out by the blob engine; scene preparation allocates one per scene.
struct BlobState {
    float threshold;
};

void InitBlobEngine(SceneInfo* scene, BlobState* state);
void UpdateBlobs(Camera* camera, BlobState* state);
