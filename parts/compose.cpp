// The pass order of the three 3D scenes. One skeleton; the scenes differ only
// in their optional effect passes.
#include "anim/freecam.h"
#include "anim/update.h"
#include "core/frame.h"
#include "effects/blob.h"
#include "effects/cube.h"
#include "effects/fadeblur.h"
#include "effects/flare.h"
#include "effects/tv.h"
#include "parts/compose.h"
#include "render/faces.h"
#include "render/raster.h"
#include "render/shadow.h"
#include "render/transform.h"
#include "render/view.h"

struct ScenePasses {
    bool tv;
    CubeSet* cube;
    bool blob;
    bool flare;
};

void ChooseCameraAndLight(SceneInfo* scene)
{
    for (uint32_t i = 0; i < scene->cameraCount; i++)
        if (!(scene->cameras[i].flags & HiddenFlag)) {
            scene->activeCamera = &scene->cameras[i];
            break;
        }
    scene->activeSpotLight = nullptr;
    for (uint32_t i = 0; i < scene->spotLightCount; i++)
        if (!(scene->spotLights[i].flags & HiddenFlag)) {
            scene->activeSpotLight = &scene->spotLights[i];
            break;
        }
}

void SetUpFrameView(SceneInfo* scene)
{
    // Without a scene camera there is no other eye than the free one.
    if (freeCamera.enabled || !scene->activeCamera) SetUpFreeCameraView(&freeCamera);
    else SetUpCameraView(scene->activeCamera);
}

// With several threads each batch of polygons is drawn in bands while the
// calling thread prepares the next, and a batch follows the one before it
// band by band: the scene's polygons are recorded while the sky box is drawn,
// and the light's transformation and the shadow map's casters, which touch
// neither the frame nor what the batches before them read, are done while
// the scene's polygons are drawn. The blob surface and its vertices in view,
// which read only the blobs' own state and the view once the centres are
// placed, are made beside the scene's polygons by whichever thread is free;
// the blob triangles are recorded once that batch is finished.
static void ComposeScene(SceneInfo* scene, const ScenePasses& passes)
{
    UpdateScene(scene);
    ChooseCameraAndLight(scene);
    if (passes.tv) UpdateTv(scene, scene->currentFrame);
    SetUpFrameView(scene);
    BlobState* const blob = scene->blobState;
    const bool blobs = passes.blob && blob && (scene->activeCamera || freeCamera.enabled) &&
                       PlaceBlobs(scene->activeCamera, blob);
    auto buildField = [](void* state) {
        BuildBlobField((BlobState*)state);
        ProjectBlobVertices((BlobState*)state);
    };
    TransformScene(scene);
    if (passes.cube) {
        BeginRasterBatch(1);
        DrawCubeSet(projection.view, passes.cube, frame.frameBuffer);
        StartRasterFlush();
    }
    BeginRasterBatch();
    DrawObjectLists(scene);
    const uint64_t objects = StartRasterFlush(blobs ? +buildField : nullptr, blob);
    SpotLight* light = scene->activeSpotLight;
    if (light) {
        SetUpSpotLightView(light);
        TransformToLight(scene, light);
        BeginRasterBatch();
        DrawShadows(scene, light);
        StartRasterFlush();
    }
    BeginRasterBatch();
    if (blobs) {
        FinishRasterFlushOf(objects);   // the blob surface is made beside them
        DrawBlobFaces(blob);
    }
    DrawSortedFaces(scene);
    FlushRasterBatch();
    // The flare's sprites (after its depth test at the light), the fade and
    // the depth plane cleared for the next frame: one batch, each band doing
    // its own rows in that order.
    BeginRasterBatch();
    if (passes.flare && light) DrawLensFlare(projection.view, light);
    ApplyFade(scene, scene->currentFrame);
    ClearDepthPlane();
    FlushRasterBatch();
}

void StepScene(SceneInfo* scene, bool tv, CubeSet* cube, bool animate)
{
    if (animate) {
        UpdateScene(scene);
        ChooseCameraAndLight(scene);
    } else {
        ClampSceneFrame(scene);
    }
    if (tv) UpdateTv(scene, scene->currentFrame);
    if (!DefaultFrameSize()) return;
    // The last row and column, which no filler reaches at this size: cleared
    // by a sky box without pictures, then faded.
    if (cube && (cube->cubeEnabled == 0 || !cube->pictures)) ClearUndrawnEdges();
    FadeUndrawnEdges(scene, scene->currentFrame);
}

void ComposeScene01(SceneInfo* scene) { ComposeScene(scene, {true, &scene01Cube, true, true}); }
void ComposeScene02(SceneInfo* scene) { ComposeScene(scene, {false, nullptr, false, true}); }
void ComposeScene03(SceneInfo* scene) { ComposeScene(scene, {false, &scene03Cube, false, false}); }
