// The pass order of the three 3D scenes.
#pragma once
struct SceneInfo;
struct CubeSet;

void ComposeScene01(SceneInfo* scene);
void ComposeScene02(SceneInfo* scene);
void ComposeScene03(SceneInfo* scene);
// What a frame carries into later ones, without drawing it: the television's
// rectangle (tv), the 500 x 300 frame's undrawn last row and column (through
// the sky box `cube` and the fade), and with animate the animation (meshes
// deformed only when their modifiers change, a camera kept while none is
// visible). Every 3D frame ends with the depth plane cleared.
void StepScene(SceneInfo* scene, bool tv, CubeSet* cube, bool animate);

// The first two steps of every composition, for tests and tools: the first
// visible camera and spot light; then the frame's view and projection (the
// free camera when it is on or when the scene has no camera).
void ChooseCameraAndLight(SceneInfo* scene);
void SetUpFrameView(SceneInfo* scene);
