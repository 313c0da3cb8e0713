// The 3D pipeline over the pipeline test scene: transform alone, and the
// pipeline's passes of a whole frame (transform, opaque lists, sorted faces).
#include <benchmark/benchmark.h>
#include "anim/freecam.h"
#include "anim/update.h"
#include "app/demo.h"
#include "parts/compose.h"
#include "render/faces.h"
#include "render/transform.h"
#include "tests/pipe_scene.h"
#include "tests/pipe_scn.h"

namespace {

// Loads the scene on the first call and hands out the same one afterwards. The flag takes the
// load's result, so a failed load is tried again on the next call. The error text is discarded,
// and the free camera is switched off after each attempt.
SceneInfo* Scene()
{
    static SceneInfo scene;
    static bool loaded = false;
    if (!loaded) {
        ApplyDefaultSettings();
        std::string error;
        loaded = LoadPipelineScene(&scene, &error);
        freeCamera.enabled = 0;
    }
    return &scene;
}

void BM_TransformScene(benchmark::State& state)
{
    TestFrame fb;
    SceneInfo* scene = Scene();
    // The frame is fixed and set up once outside the loop, so the loop times TransformScene alone.
    scene->currentFrame = 40;
    UpdateScene(scene);
    ChooseCameraAndLight(scene);
    SetUpFrameView(scene);
    for (auto _ : state) {
        TransformScene(scene);
        benchmark::DoNotOptimize(scene->drawListACount);
    }
}
BENCHMARK(BM_TransformScene);

void BM_PipelineFrame(benchmark::State& state)
{
    TestFrame fb;
    SceneInfo* scene = Scene();
    float f = 0;
    for (auto _ : state) {
        scene->currentFrame = f;
        // Steps through frames 0 to 100 and then wraps to 0, so each pass covers 101 frames.
        f = f >= 100 ? 0 : f + 1;
        UpdateScene(scene);
        ChooseCameraAndLight(scene);
        SetUpFrameView(scene);
        TransformScene(scene);
        DrawObjectLists(scene);
        DrawSortedFaces(scene);
        // Sets every depth entry of a 500 x 300 plane to all ones after each frame, so the next
        // frame starts its depth tests from the same state.
        std::fill(DepthPlane(), DepthPlane() + 500 * 300, 0xFFFFFFFFu);
    }
}
BENCHMARK(BM_PipelineFrame);

}  // namespace
