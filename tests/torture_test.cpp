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
#include "anim/freecam.h"
#include "anim/update.h"
#include "app/demo.h"
#include "effects/cube.h"
#include "effects/flare.h"
#include "parts/compose.h"
#include "render/faces.h"
#include "render/raster.h"
#include "render/transform.h"
#include "render/view.h"
#include "tests/pipe_scene.h"
#include "tests/pipe_scn.h"

namespace {

// Fill word for every part of the block outside the colour and depth planes. A changed word means
// some write landed outside the planes.
constexpr uint32_t canary = 0xA5C3E187u;

// Maps the frame block between two no-access pages and installs it as frame.frameBuffer. Stray
// writes past either end fault at once, while strays inside the block but outside the planes
// change the canary and are found by Damaged.
struct GuardedFrame {
    uint8_t* mapping = nullptr;
    size_t mappingSize = 0, blockSize = 0, page = 0;
    uint32_t* block = nullptr;
    size_t colourWords = 0, depthStart = 0;

    GuardedFrame()
    {
        page = (size_t)sysconf(_SC_PAGESIZE);
        // The block is sized from frameStride, so the test must set the stride before constructing
        // this.
        blockSize = (size_t)frame.frameStride * frame.frameHeight + frameBufferSpare;
        // Rounded up to whole pages so the trailing guard page starts right after the block. With
        // 4096-byte pages, 4100 bytes becomes 8192.
        blockSize = (blockSize + page - 1) / page * page;
        mappingSize = blockSize + 2 * page;
        mapping = (uint8_t*)mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) {
            mapping = nullptr;
            return;
        }
        mprotect(mapping, page, PROT_NONE);
        mprotect(mapping + page + blockSize, page, PROT_NONE);
        // The block starts one page into the mapping, right after the leading guard page.
        block = (uint32_t*)(mapping + page);
        colourWords = (size_t)frame.frameWidth * frame.frameHeight;
        // depthPlaneOffset is in bytes and the block is indexed in 32-bit words, hence the
        // division by 4.
        depthStart = depthPlaneOffset / 4;
        // The whole block is set to the canary first, then both planes are overwritten. The canary
        // is left only in the gap between the planes and in the tail after the depth plane.
        for (size_t i = 0; i < blockSize / 4; i++) block[i] = canary;
        std::fill(block, block + colourWords, 0u);
        std::fill(block + depthStart, block + depthStart + colourWords, 0xFFFFFFFFu);
        frame.frameBuffer = block;
    }
    ~GuardedFrame()
    {
        // Frame buffer is cleared only if it still points at this block, so a buffer installed
        // later is left alone.
        if (frame.frameBuffer == block) frame.frameBuffer = nullptr;
        if (mapping) munmap(mapping, mappingSize);
    }
    // First word outside the two planes that lost its canary, or -1.
    long Damaged() const
    {
        // The planes are measured as frameWidth * frameHeight words. This matches the stride only
        // because the tests set frameStride to frameWidth * 4.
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
    // Set before GuardedFrame is built, since its constructor sizes the block from frameStride.
    frame.frameStride = frame.frameWidth * 4;
    // Entries 1 to 127 receive 1/n; entry 0 is not written.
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

    // A fixed seed makes every run fly the same positions and angles, so a failure repeats
    // exactly.
    std::mt19937 rng(20261216);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto pick = [&](int n) { return (int)(rng() % (uint32_t)n); };
    const int frames = 2000;
    for (int i = 0; i < frames; i++) {
        // The range reaches past both ends of the animation, including negative frames.
        scene.currentFrame = (float)uniform(-5, 105);
        UpdateScene(&scene);      // world matrices of this frame, for the vertex positions
        Vec3 p;
        switch (pick(5)) {
        case 0: {       // exactly on a vertex
            const SceneObject& o = scene.objects[pick((int)scene.objectCount)];
            // An object without vertices skips the whole iteration. Nothing is drawn that frame,
            // and the canary check at the end of the iteration is skipped too.
            if (o.vertexCount == 0) continue;
            TransformPoint(o.world, o.vertices[pick((int)o.vertexCount)].position, p);
            break;
        }
        case 1: {       // inside an object, near its centre
            const SceneObject& o = scene.objects[pick((int)scene.objectCount)];
            // The centre of the bounds is moved by up to 3 on each axis, then taken through the
            // world matrix. The bounds are thus used in object space.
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
        // One draw in three takes a listed angle, including right angles and the huge 1e6 and
        // -1e7. The rest are uniform in ±720.
        auto angle = [&]() { return (float)(pick(3) == 0 ? special[pick(8)] : uniform(-720, 720)); };
        freeCamera.pitch = angle();
        freeCamera.yaw = angle();
        freeCamera.roll = angle();
        const float fovs[] = {90, 60, 1, 179, 0, 180, 400, -5};
        // One frame in four gets a listed field of view, among them 0, 180, 400 and -5. The others
        // use 90.
        freeCamera.fieldOfView = pick(4) == 0 ? fovs[pick(8)] : 90.0f;

        // The full-screen sky box is costly; one frame in four has one.
        switch (i % 8) {
        case 0: ComposeScene01(&scene); break;
        case 4: ComposeScene03(&scene); break;
        default: ComposeScene02(&scene); break;
        }
        // Depth is reset after every frame so the next one starts from all-ones depth.
        FillDwords(DepthPlane(), 0xFFFFFFFFu, (size_t)frame.frameWidth * frame.frameHeight);
        // Checked every eighth frame and on the last one. The canary is never restored, so damage
        // done between checks is still found.
        if (i % 8 == 0 || i == frames - 1) {
            const long at = guarded.Damaged();
            ASSERT_EQ(at, -1) << "frame " << i << " wrote outside the planes at word " << at << " from ("
                              << p.x << ", " << p.y << ", " << p.z << ")";
        }
    }
    DestroyScene(&scene);
}

// Scene data that no tool would write: NaN and infinite positions, huge and
// degenerate faces, a camera and a light at their own targets, a NaN bend, a
// sort list smaller than the faces. Every frame must stay inside the planes.
TEST(Torture, HostileSceneData)
{
    ApplyDefaultSettings();
    frame.frameStride = frame.frameWidth * 4;
    for (int n = 1; n < 128; n++) reciprocalTable[n] = 1.0f / n;
    GuardedFrame guarded;
    ASSERT_NE(guarded.mapping, nullptr);
    // 65536 four-byte texels are 262144 bytes, so the image fills exactly one block aligned to its
    // own size.
    static Texel image[65536] __attribute__((aligned(262144)));
    for (int i = 0; i < 65536; i++) image[i] = 0x808080u + (uint32_t)i;

    PipeScene s;
    s.materials.push_back(Material{});
    s.materials[0].materialFlags = MaterialMapOne;
    s.materials[0].map1.image = image;
    s.materials[0].uOffset = NAN;
    const float big = 1e30f, inf = INFINITY;
    // The first object mixes NaN and infinite vertices and has a face repeating vertex 0 three
    // times. The next objects span ±1e30, lie on one line, or are 1e-30 in size.
    s.AddObject({{0, 0, 10}, {NAN, 0, 10}, {1, 1, 10}, {inf, -inf, 10}}, {{0, 1, 2}, {0, 3, 2}, {0, 0, 0}});
    s.AddObject({{-big, -big, 1}, {big, -big, 1}, {0, big, 1}, {0, 0, -big}}, {{0, 1, 2}, {0, 2, 1}, {0, 1, 3}, {3, 2, 1}});
    s.AddObject({{0, 0, 5}, {1, 1, 5}, {2, 2, 5}, {3, 3, 5}}, {{0, 1, 2}, {1, 2, 3}}, ObjectSorted);   // collinear
    s.AddObject({{1e-30f, 0, 1e-30f}, {-1e-30f, 1e-30f, 1e-30f}, {0, -1e-30f, 2e-30f}}, {{0, 1, 2}, {0, 2, 1}},
                ObjectSorted | ObjectLate);
    for (auto& fs : s.faceStore)
        for (Face& f : fs) {
            f.material = &s.materials[0];
            f.faceFlags = FaceTwoSided | FaceWrapFix;
        }
    // Every vertex gets a NaN normal and u = 1e20, on top of the flags.
    for (auto& vs : s.vertexStore)
        for (Vertex& v : vs) {
            v.vertexFlags = VertexUsesNormal | VertexLit | VertexEnvToFirst;
            v.normal = {NAN, 0, 1};
            v.u = 1e20f;
        }
    std::vector<Vec3> input(4, Vec3{0, 0, 0});
    Modifier bend{};
    bend.kind = 1;
    bend.params[0] = NAN;
    // A subnormal float whose bit pattern is the integer 7.
    bend.params[2] = std::bit_cast<float>(7u);
    bend.input = input.data();
    s.objects[0].modifiers = &bend;
    s.omnis.push_back(OmniLight{});
    s.omnis[0].colour = {inf, NAN, 1};
    s.cameras.push_back(MakeCamera({0, 0, 0}, {0, 0, 0}, 0, NAN));
    s.AddNode(NodeObject, 0);
    SceneInfo* scene = s.Finish();
    // faceTotal is forced to 1 while the objects hold 11 faces. The check after each frame
    // requires the sort list never to grow past it.
    scene->faceTotal = 1;
    freeCamera.enabled = 0;

    std::mt19937 rng(5);
    for (int i = 0; i < 200; i++) {
        // The first 100 frames view through the scene's own camera. The rest use the free camera
        // with a NaN field of view.
        if (i == 100) {
            freeCamera.enabled = 1;
            freeCamera.fieldOfView = NAN;
        }
        // Integer positions from -10 to 10 on each axis, close to the degenerate objects.
        freeCamera.position = {(float)(rng() % 21) - 10.0f, (float)(rng() % 21) - 10.0f, (float)(rng() % 21) - 10.0f};
        freeCamera.pitch = (float)(rng() % 360);
        freeCamera.yaw = (float)(rng() % 360);
        scene->currentFrame = (float)i;
        UpdateScene(scene);
        // The frame is built step by step in the order the pipeline needs: camera and light, view
        // set-up, transform, then drawing.
        ChooseCameraAndLight(scene);
        SetUpFrameView(scene);
        TransformScene(scene);
        DrawObjectLists(scene);
        DrawSortedFaces(scene);
        EXPECT_LE(scene->sortListCount, 1u);
        FillDwords(DepthPlane(), 0xFFFFFFFFu, (size_t)frame.frameWidth * frame.frameHeight);
    }
    // Checked once at the end. Because the canary is never refilled, this catches a stray write
    // from any of the 200 frames.
    EXPECT_EQ(guarded.Damaged(), -1);
}

}  // namespace
