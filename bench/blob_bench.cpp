// Blob engine per frame: surface build alone, and build plus draw, with 4 and 12 blobs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "anim/freecam.h"
#include "app/demo.h"
#include "core/log.h"
#include "effects/blob.h"
#include "render/raster.h"
#include "tests/effects_fixture.h"

namespace {

// Fixture for one benchmark run. The constructor sets process-wide state (log mirroring, settings,
// the reciprocal table, the projection, blobGlobals and freeCamera) besides its own members, so
// each run that follows sees those values. The destructor frees the blob grid.
struct BlobScene {
    TestFrame testFrame;
    SceneObject box{};
    std::vector<OmniLight> lights;
    Camera camera{};
    BlobState state{};
    std::vector<Texel> envMap = std::vector<Texel>(65536 + 512);

    // The lights vector gets its size here and is never resized, so the pointers stored into
    // blobGlobals.blobLights below stay valid for the scene's lifetime.
    explicit BlobScene(int blobs) : lights((size_t)blobs)
    {
        logState.mirrorToStderr = 0;
        settings.perspectiveThreshold = 25.0f;
        settings.blobNeighbourSwitch = 1;
        // Fills entries 1 to 127 only; entry 0 is left as it was.
        for (int i = 1; i < 128; i++) reciprocalTable[i] = 1.0f / (float)i;
        SetTestProjection(60.0f);
        for (size_t i = 0; i < envMap.size(); i++) envMap[i] = (uint32_t)(i * 2654435761u) & 0xFFFFFF;
        MatrixIdentity(box.world);
        box.boundsMax = {100, 100, 100};
        box.boundsMin = {-100, -100, -100};
        MatrixIdentity(camera.view);
        camera.view.m[2][3] = 300.0f;     // eye 300 units in front of the box centre
        freeCamera.enabled = 0;

        // The grid size 26 matches the 26 that BM_BlobBuild uses to map light positions into grid
        // units.
        AllocBlobGrid(&state, 26, blobs);
        state.threshold = 0.5f;
        state.fieldGain = 1.7f;
        state.fieldFalloff = 2.5f;
        blobGlobals.blobCutoff = 200.0f;
        state.blobCount = blobs;
        state.blobObject = &box;
        state.envMap = envMap.data();
        for (int i = 0; i < blobs; i++) {
            lights[(size_t)i].colour = {1.2f, 0, 0};
            blobGlobals.blobLights[i] = &lights[(size_t)i];
        }
    }
    ~BlobScene() { ReleaseBlobGrid(&state); }

    // Blobs circling the box centre, as a frame of the show would place them.
    void Place(double t)
    {
        // Worked example: with t = 0 and n = 4, blob 0 has a = 0 and r = 25, so it sits at (25, 0,
        // 0). Blob 1's angle is 1.5708 further on. The radius swings between 10 and 40, inside the
        // box's ±100 bounds.
        const int n = (int)lights.size();
        for (int i = 0; i < n; i++) {
            const double a = t + 6.2831853 * i / n;
            const double r = 25.0 + 15.0 * std::sin(1.7 * a);
            lights[(size_t)i].position = {(float)(r * std::cos(a)), (float)(20.0 * std::sin(2.3 * a)),
                                          (float)(r * std::sin(a))};
        }
    }
};

// Times only the surface build. The centre and weight step is written out by hand, so drawing
// stays out of the timed loop.
void BM_BlobBuild(benchmark::State& st)
{
    BlobScene scene((int)st.range(0));
    double t = 0;
    uint64_t triangles = 0;
    for (auto _ : st) {
        // t advances 0.04 per iteration, so every iteration builds a different layout.
        scene.Place(t += 0.04);
        // what UpdateBlobs does before drawing
        BlobState& s = scene.state;
        s.activeBlobCount = 0;
        for (int i = 0; i < s.blobCount; i++) {
            const Vec3& p = scene.lights[(size_t)i].position;
            // Maps box coordinates to grid units, 200 / 26 box units per cell. Worked example: p.x
            // = 0 gives 100 / 7.692 − 13 = 0, and p.x = −100 gives 26 − 13 = 13.
            s.blobCentres[i] = {(100.0f - p.x) / (200.0f / 26) - 13, (100.0f - p.y) / (200.0f / 26) - 13,
                                (100.0f - p.z) / (200.0f / 26) - 13};
            s.blobWeights[i] = 1.2f;
            s.activeBlobCount++;
        }
        ResetBlobGrid(&s);
        BuildBlobSurface(&s);
        triangles += s.blobFaceCount;
    }
    // Reports the mean triangle count per iteration beside the time.
    st.counters["triangles"] = benchmark::Counter((double)triangles, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BlobBuild)->Arg(4)->Arg(12);

void BM_BlobFrame(benchmark::State& st)
{
    BlobScene scene((int)st.range(0));
    double t = 0;
    uint64_t triangles = 0;
    for (auto _ : st) {
        scene.Place(t += 0.04);
        // UpdateBlobs does the whole per-frame work with the camera, so this figure includes
        // drawing.
        UpdateBlobs(&scene.camera, &scene.state);
        triangles += scene.state.blobFaceCount;
    }
    st.counters["triangles"] = benchmark::Counter((double)triangles, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BlobFrame)->Arg(4)->Arg(12);

}  // namespace
