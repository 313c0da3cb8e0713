// The free camera flown anywhere over a test scene: random positions (inside
// objects, exactly on vertices, far away) and angles, every frame rendered by
// the three scene compositions. The frame buffer block sits between two
// inaccessible pages, and the gap between its colour and depth planes and the
// spare rows after the depth plane hold a canary pattern.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cmath>
#include <random>
#include "anim/update.h"
#include "app/demo.h"
#include "app/freecam.h"
#include "effects/cube.h"
#include "effects/flare.h"
#include "render/compose.h"
#include "render/raster.h"
#include "tests/pipe_scn.h"

namespace {

constexpr uint32_t canary = 0xA5C3E187u;

struct GuardedFrame {
    uint8_t* mapping = nullptr;
    size_t mappingSize = 0, blockSize = 0, page = 0;
    uint32_t* block = nullptr;
    size_t colourWords = 0, depthStart = 0;

    GuardedFrame()
    {
        page = (size_t)sysconf(_SC_PAGESIZE);
        blockSize = (size_t)frame.frameStride * frame.frameHeight + frameBufferSpare;
        blockSize = (blockSize + page - 1) / page * page;
        mappingSize = blockSize + 2 * page;
        mapping = (uint8_t*)mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) {
            mapping = nullptr;
            return;
        }
        mprotect(mapping, page, PROT_NONE);
        mprotect(mapping + page + blockSize, page, PROT_NONE);
        block = (uint32_t*)(mapping + page);
        colourWords = (size_t)frame.frameWidth * frame.frameHeight;
        depthStart = depthPlaneOffset / 4;
        for (size_t i = 0; i < blockSize / 4; i++) block[i] = canary;
        std::fill(block, block + colourWords, 0u);
        std::fill(block + depthStart, block + depthStart + colourWords, 0xFFFFFFFFu);
        frame.frameBuffer = block;
    }
    ~GuardedFrame()
    {
        if (frame.frameBuffer == block) frame.frameBuffer = nullptr;
        if (mapping) munmap(mapping, mappingSize);
    }
    // First word outside the two planes that lost its canary, or -1.
    long Damaged() const
    {
        for (size_t i = colourWords; i < depthStart; i++)
            if (block[i] != canary) return (long)i;
        for (size_t i = depthStart + colourWords; i < blockSize / 4; i++)
            if (block[i] != canary) return (long)i;
        return -1;
    }
};

TEST(Torture, FreeCameraAnywhere)
{
    ApplyDefaultSettings();
    frame.frameStride = frame.frameWidth * 4;
    for (int n = 1; n < 128; n++) reciprocalTable[n] = 1.0f / n;
    GuardedFrame guarded;
    ASSERT_NE(guarded.mapping, nullptr);
    SetUpCubeSet(&scene01Cube, "cube", 256);
    SetUpCubeSet(&scene03Cube, "cube2", 256);
    SetUpLensFlare();

    static SceneInfo scene;
    std::string error;
    ASSERT_TRUE(LoadPipelineScene(&scene, &error)) << error;
    freeCamera.enabled = 1;

    std::mt19937 rng(20261216);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto pick = [&](int n) { return (int)(rng() % (uint32_t)n); };
    const int frames = 2000;
    for (int i = 0; i < frames; i++) {
        scene.currentFrame = (float)uniform(-5, 105);
        UpdateScene(&scene);      // world matrices of this frame, for the vertex positions
        Vec3 p;
        switch (pick(5)) {
        case 0: {       // exactly on a vertex
            const SceneObject& o = scene.objects[pick((int)scene.objectCount)];
            if (o.vertexCount == 0) continue;
            TransformPoint(o.world, o.vertices[pick((int)o.vertexCount)].position, p);
            break;
        }
        case 1: {       // inside an object, near its centre
            const SceneObject& o = scene.objects[pick((int)scene.objectCount)];
            Vec3 c = {(o.boundsMin.x + o.boundsMax.x) / 2, (o.boundsMin.y + o.boundsMax.y) / 2,
                      (o.boundsMin.z + o.boundsMax.z) / 2};
            c = {c.x + (float)uniform(-3, 3), c.y + (float)uniform(-3, 3), c.z + (float)uniform(-3, 3)};
            TransformPoint(o.world, c, p);
            break;
        }
        case 2: p = {(float)uniform(-1, 1), (float)uniform(-1, 1), (float)uniform(-1, 1)}; break;
        case 3: p = {(float)uniform(-1e5, 1e5), (float)uniform(-1e5, 1e5), (float)uniform(-1e5, 1e5)}; break;
        default: p = {(float)uniform(-300, 300), (float)uniform(-100, 200), (float)uniform(-300, 300)}; break;
        }
        freeCamera.position = p;
        const double special[] = {0, 90, -90, 180, 45, 270, 1e6, -1e7};
        auto angle = [&]() { return (float)(pick(3) == 0 ? special[pick(8)] : uniform(-720, 720)); };
        freeCamera.pitch = angle();
        freeCamera.yaw = angle();
        freeCamera.roll = angle();
        const float fovs[] = {90, 60, 1, 179, 0, 180, 400, -5};
        freeCamera.fieldOfView = pick(4) == 0 ? fovs[pick(8)] : 90.0f;

        // The full-screen sky box is costly; one frame in four has one.
        switch (i % 8) {
        case 0: ComposeScene01(&scene); break;
        case 4: ComposeScene03(&scene); break;
        default: ComposeScene02(&scene); break;
        }
        FillDwords(DepthPlane(), 0xFFFFFFFFu, (size_t)frame.frameWidth * frame.frameHeight);
        if (i % 8 == 0 || i == frames - 1) {
            const long at = guarded.Damaged();
            ASSERT_EQ(at, -1) << "frame " << i << " wrote outside the planes at word " << at << " from ("
                              << p.x << ", " << p.y << ", " << p.z << ")";
        }
    }
    DestroyScene(&scene);
}

}  // namespace
