// Frames of other sizes: the block's layout, polygons that must stay inside
// the planes at 1920 x 1080 and 777 x 333, the free camera flown at those
// sizes, and the shared (banded) drawing against drawing at once.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "anim/freecam.h"
#include "anim/update.h"
#include "app/demo.h"
#include "core/counters.h"
#include "core/workers.h"
#include "effects/cube.h"
#include "effects/flare.h"
#include "parts/compose.h"
#include "render/faces.h"
#include "render/raster.h"
#include "render/rasterscan.h"
#include "render/transform.h"
#include "render/view.h"
#include "tests/pipe_scene.h"
#include "tests/pipe_scn.h"

namespace {

constexpr uint32_t canary = 0xA5C3E1F7u;

// The frame's fields for width x height, in a block of the test's own.
void SetFrame(int width, int height, uint32_t* block)
{
    SetFrameSize(width, height);
    frame.frameBuffer = block;
}

void RestoreDefaultFrame()
{
    frame.depthOffset = depthPlaneOffset;
    frame.sized = false;
    frame.allocatedHeight = 300;
    frame.viewWidth = 500.0;
    frame.viewScale = 1.0f;
    SetWorkerCount(0);
}

TEST(FrameLayout, DepthPlaneFollowsTheFrame)
{
    uint32_t offset;
    size_t bytes;
    FrameLayout(500, 300, &offset, &bytes);
    EXPECT_EQ(1920000u, offset);                 // the faithful block, unchanged
    EXPECT_EQ(600000u + 3145728u, bytes);
    // Others: colour plane, at least one untouched row, the depth plane on a page.
    const struct { int w, h; } sizes[] = {{320, 200}, {777, 333}, {1920, 1080}, {3840, 2160}};
    for (const auto& s : sizes) {
        FrameLayout(s.w, s.h, &offset, &bytes);
        const size_t plane = (size_t)s.w * s.h * 4;
        EXPECT_EQ(0u, offset % 4096) << s.w;
        EXPECT_GE(offset, plane + (size_t)s.w * 4) << s.w;
        EXPECT_LT(offset, plane + (size_t)s.w * 4 + 4096) << s.w;
        EXPECT_GE(bytes, (size_t)offset + plane) << s.w;
        EXPECT_LE(bytes, (size_t)offset + plane + 4096) << s.w;   // memory in proportion
    }
}

TEST(FrameLayout, ViewKeepsTheFiveByThreeFrameInside)
{
    settings.renderFlags = 0;
    // {frame} -> {view rectangle}: the wider frame keeps the height, the narrower the width.
    const struct { int w, h; ViewRect view; } cases[] = {
        {500, 300, {0, 0, 500, 300}},
        {1920, 1080, {60, 0, 1800, 1080}},
        {1000, 1000, {0, 200, 1000, 600}},
        {777, 333, {111, 0, 555, 333}},
    };
    for (const auto& c : cases) {
        frame.frameWidth = c.w;
        frame.frameHeight = c.h;
        const ViewRect r = FrameViewRect();
        EXPECT_EQ(c.view.x, r.x) << c.w << "x" << c.h;
        EXPECT_EQ(c.view.y, r.y) << c.w << "x" << c.h;
        EXPECT_EQ(c.view.width, r.width) << c.w << "x" << c.h;
        EXPECT_EQ(c.view.height, r.height) << c.w << "x" << c.h;
    }
    frame.frameWidth = 500;
    frame.frameHeight = 300;
}

// A block of exactly the two planes and the gap between them, so that the
// sanitizers see any access outside; the gap holds a canary.
struct SizedBlock {
    int width, height;
    size_t words = 0, plane = 0, depth = 0;
    uint32_t* block = nullptr;
    SizedBlock(int w, int h) : width(w), height(h)
    {
        SetFrame(w, h, nullptr);
        plane = (size_t)w * h;
        depth = frame.depthOffset / 4;
        words = depth + plane;
        block = (uint32_t*)std::malloc(words * 4);
        Clear();
        SetFrame(w, h, block);
    }
    ~SizedBlock()
    {
        if (frame.frameBuffer == block) frame.frameBuffer = nullptr;
        std::free(block);
        RestoreDefaultFrame();
    }
    void Clear()
    {
        std::fill(block, block + plane, 0u);
        std::fill(block + plane, block + depth, canary);
        std::fill(block + depth, block + words, 0xFFFFFFFFu);
    }
    bool GapIntact() const
    {
        return std::all_of(block + plane, block + depth, [](uint32_t w) { return w == canary; });
    }
};

// The sky boxes, the flare and the test scene, seen from the free camera.
bool SetUpTestScene(SceneInfo* scene, std::string* error)
{
    for (int n = 1; n < 128; n++) reciprocalTable[n] = 1.0f / n;
    SetUpCubeSet(&scene01Cube, "cube", 256);
    SetUpCubeSet(&scene03Cube, "cube2", 256);
    SetUpLensFlare();
    freeCamera.enabled = 1;
    return LoadPipelineScene(scene, error);
}

void Place(Vertex& v, double x, double y)
{
    v.screenX = (float)(x * 65536.0);
    v.screenY = (float)y;
    v.pixelX = std::isfinite(x) && std::fabs(x) < 2e9 ? (int32_t)x : 0;
    v.pixelY = std::isfinite(y) && std::fabs(y) < 2e9 ? (int32_t)std::ceil((float)y) : 0;
}

// Polygons over a frame of width x height: small and huge, on and past the edges, degenerate.
RasterPolygon RandomPolygon(std::mt19937& random, int width, int height)
{
    RasterPolygon p = {};
    std::uniform_real_distribution<double> unit(0.0, 1.0), near(-3.0, 3.0);
    const int style = (int)(random() % 4);
    p.vertexCount = 3 + (int)(random() % 10);
    const double cx = unit(random) * (width + 20) - 10, cy = unit(random) * (height + 20) - 10;
    const double size = std::pow(10.0, unit(random) * 4.5 - 1);
    for (int i = 0; i < p.vertexCount; i++) {
        Vertex& v = p.vertices[i];
        switch (style) {
        case 0: Place(v, cx + (unit(random) - 0.5) * size, cy + (unit(random) - 0.5) * size); break;
        case 1:
            Place(v, (random() % 2 ? 0.0 : width) + near(random) * (random() % 2 ? 1.0 : 1e-4),
                  (random() % 2 ? 0.0 : height) + near(random) * (random() % 2 ? 1.0 : 1e-4));
            break;
        case 2: Place(v, cx + (random() % 2 ? 0.0 : i * 3.0), cy + (random() % 2 ? 0.0 : i * 2.0)); break;
        default: Place(v, (unit(random) * 3 - 1) * width, (unit(random) * 3 - 1) * height); break;
        }
        v.viewPosition.z = std::uniform_real_distribution<float>(0.1f, 5000.0f)(random);
        v.u = std::uniform_real_distribution<float>(-2.0f, 3.0f)(random);
        v.v = std::uniform_real_distribution<float>(-2.0f, 3.0f)(random);
        v.secondU = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
        v.secondV = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
        v.red = std::uniform_real_distribution<float>(0.0f, 255.0f)(random);
        v.green = std::uniform_real_distribution<float>(0.0f, 255.0f)(random);
        v.blue = std::uniform_real_distribution<float>(0.0f, 255.0f)(random);
    }
    p.polyFlags = (uint32_t)random() & (FaceAdditive | FaceFiltered);
    return p;
}

struct Textures {
    std::vector<uint32_t> texture = std::vector<uint32_t>(65536 + 257), env = std::vector<uint32_t>(65536 + 257);
    Textures()
    {
        for (uint32_t i = 0; i < texture.size(); i++) {
            texture[i] = i * 2654435761u;
            env[i] = i * 40503u;
        }
        settings.perspectiveThreshold = 25.0f;
        reciprocalTable[0] = 0;
        for (int n = 1; n < 128; n++) reciprocalTable[n] = 1.0f / (float)n;
    }
};

void DrawAny(RasterPolygon p, int kind, const Textures& t)
{
    p.texture = t.texture.data();
    p.envTexture = t.env.data();
    switch (kind) {
    case 0: DrawTexturedPolygon(&p); break;
    case 1: DrawDualTexturedPolygon(&p); break;
    case 2: DrawLitTexturedPolygon(&p); break;
    default: DrawGouraudPolygon(&p); break;
    }
}

TEST(FrameSize, RandomPolygonsStayInsideThePlanesAtLargeAndOddSizes)
{
    const Textures t;
    std::mt19937 random(1080);
    const struct { int w, h, polygons; } sizes[] = {{1920, 1080, 3000}, {777, 333, 20000}};
    for (const auto& s : sizes) {
        SizedBlock b(s.w, s.h);
        for (int n = 0; n < s.polygons; n++) {
            if (n % 1000 == 0) SetSimdLevel((SimdLevel)(random() % 3));
            const int threads = 1 + n / 500 % 3;
            // Some runs through the shared drawing, with up to three bands.
            if (threads > 1 && n % 500 == 0) {
                SetWorkerCount(threads);
                BeginRasterBatch();
            }
            DrawAny(RandomPolygon(random, s.w, s.h), (int)(random() % 4), t);
            if (n % 500 == 499) FlushRasterBatch();
        }
        FlushRasterBatch();
        SetSimdLevel(BestSimdLevel());
        EXPECT_TRUE(b.GapIntact()) << s.w << "x" << s.h;
        // The far corner was reachable: something was drawn in the last row.
        EXPECT_TRUE(std::any_of(b.block + b.plane - s.w, b.block + b.plane, [](uint32_t p) { return p != 0; }));
    }
}

// Work over every pixel between polygons: colours halved, depths cleared.
void HalveAndClear(int32_t first, int32_t limit, int32_t left, int32_t right, double, void*)
{
    ForRectangleRuns(first, limit, left, right, [](size_t offset, size_t count) {
        for (size_t i = offset; i < offset + count; i++) {
            frame.frameBuffer[i] = (frame.frameBuffer[i] >> 1) & 0x7F7F7F7F;
            DepthPlane()[i] = 0xFFFFFFFF;
        }
    });
}

// The same polygons drawn at once and shared between 1 to 64 threads, in
// whole bands and in tiles of several sizes, with work over every pixel
// among them: the same colour and depth planes, the same counters (each
// polygon and each clipped span counted once).
TEST(FrameSize, SharedDrawingMatchesDrawingAtOnce)
{
    const Textures t;
    auto drawAll = [&t](const std::vector<std::pair<RasterPolygon, int>>& polygons) {
        BeginRasterBatch();
        for (size_t n = 0; n < polygons.size(); n++) {
            if (n % 500 == 250) DrawRasterRows(HalveAndClear, 0.0);
            DrawAny(polygons[n].first, polygons[n].second, t);
        }
        FlushRasterBatch();
    };
    const struct { int w, h; } sizes[] = {{500, 300}, {777, 333}, {320, 200}};
    for (const auto& s : sizes) {
        std::mt19937 random(s.w);
        std::vector<std::pair<RasterPolygon, int>> polygons;
        for (int n = 0; n < 1500; n++) polygons.push_back({RandomPolygon(random, s.w, s.h), (int)(random() % 4)});
        SizedBlock once(s.w, s.h);
        SetWorkerCount(1);
        SetRasterTileSize(0, 0);
        counters = {};
        rasterClippedSpans = 0;
        drawAll(polygons);      // one thread without tiles: draws at once
        const Counters countedOnce = counters;
        const uint64_t clippedOnce = rasterClippedSpans;
        const std::vector<uint32_t> expected(once.block, once.block + once.words);
        const struct { int threads, tileWidth, tileHeight; } runs[] = {
            {2, 0, 0}, {5, 0, 0}, {1, defaultRasterTileWidth, defaultRasterTileHeight}, {2, 1, 1}, {3, 7, 5},
            {64, defaultRasterTileWidth, defaultRasterTileHeight}, {2, 4000, 4000}};
        for (const auto& [threads, tileWidth, tileHeight] : runs) {
            once.Clear();
            SetWorkerCount(threads);
            SetRasterTileSize(tileWidth, tileHeight);
            counters = {};
            rasterClippedSpans = 0;
            drawAll(polygons);
            const auto diff = std::mismatch(expected.begin(), expected.end(), once.block);
            const std::string run = std::to_string(s.w) + ", " + std::to_string(threads) + " threads, tiles " +
                                    std::to_string(tileWidth) + "x" + std::to_string(tileHeight);
            EXPECT_TRUE(diff.first == expected.end())
                << run << ": word " << (diff.first - expected.begin()) << " of " << once.words;
            EXPECT_EQ(0, std::memcmp(&countedOnce, &counters, sizeof counters)) << run;
            EXPECT_EQ(clippedOnce, rasterClippedSpans) << run;
        }
        EXPECT_GT(clippedOnce, 0u) << "no span reached outside the frame";
    }
    SetRasterTileSize(defaultRasterTileWidth, defaultRasterTileHeight);
    SetWorkerCount(0);
}

// The free camera anywhere over the test scene at 1920 x 1080 and 777 x 333,
// on two threads: the block sits between inaccessible pages; the gap and the
// rest of the block keep their canary.
TEST(FrameSize, FreeCameraAnywhereAtLargeAndOddSizes)
{
    const struct { int w, h, frames; } sizes[] = {{1920, 1080, 60}, {777, 333, 300}};
    for (const auto& s : sizes) {
        ApplyDefaultSettings();
        SetFrame(s.w, s.h, nullptr);
        size_t bytes;
        uint32_t offset;
        FrameLayout(s.w, s.h, &offset, &bytes);
        const size_t page = (size_t)sysconf(_SC_PAGESIZE);
        const size_t blockSize = (bytes + page - 1) / page * page;
        const size_t mappingSize = blockSize + 2 * page;
        uint8_t* mapping = (uint8_t*)mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mapping, MAP_FAILED);
        mprotect(mapping, page, PROT_NONE);
        mprotect(mapping + page + blockSize, page, PROT_NONE);
        uint32_t* block = (uint32_t*)(mapping + page);
        const size_t plane = (size_t)s.w * s.h, depth = offset / 4;
        std::fill(block, block + blockSize / 4, canary);
        std::fill(block, block + plane, 0u);
        std::fill(block + depth, block + depth + plane, 0xFFFFFFFFu);
        SetFrame(s.w, s.h, block);
        SetWorkerCount(2);
        static SceneInfo scene;
        std::string error;
        ASSERT_TRUE(SetUpTestScene(&scene, &error)) << error;
        std::mt19937 rng(s.w);
        auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
        for (int i = 0; i < s.frames; i++) {
            scene.currentFrame = (float)uniform(-5, 105);
            UpdateScene(&scene);
            const double far = rng() % 4 == 0 ? 1e5 : 300;
            freeCamera.position = {(float)uniform(-far, far), (float)uniform(-100, 200), (float)uniform(-far, far)};
            freeCamera.pitch = (float)uniform(-720, 720);
            freeCamera.yaw = (float)uniform(-720, 720);
            freeCamera.roll = (float)uniform(-720, 720);
            const float fovs[] = {90, 60, 1, 179, 0, 180, -5};
            freeCamera.fieldOfView = rng() % 4 == 0 ? fovs[rng() % 7] : 90.0f;
            switch (i % 4) {
            case 0: ComposeScene01(&scene); break;
            case 2: ComposeScene03(&scene); break;
            default: ComposeScene02(&scene); break;
            }
            FillDwords(DepthPlane(), 0xFFFFFFFFu, plane);
        }
        long damaged = -1;
        for (size_t i = plane; i < depth && damaged < 0; i++)
            if (block[i] != canary) damaged = (long)i;
        for (size_t i = depth + plane; i < blockSize / 4 && damaged < 0; i++)
            if (block[i] != canary) damaged = (long)i;
        EXPECT_EQ(-1, damaged) << s.w << "x" << s.h;
        DestroyScene(&scene);
        frame.frameBuffer = nullptr;
        munmap(mapping, mappingSize);
        RestoreDefaultFrame();
    }
}

}  // namespace

// Batches drawn while the next is recorded, a polygon drawn at once between
// them and a side task beside the bands: the same pixels as drawing every
// polygon at once in order. All polygons lie at one depth, so the last drawn
// wins wherever they overlap and any change of order shows. The second
// schedule starts four flushes back to back (each following the one before
// band by band, over different numbers of bands, the fourth finishing the
// first) and finishes one of them on its own.
TEST(FrameSize, OverlappedBatchesKeepTheOrderOfDrawing)
{
    const Textures t;
    enum Step { StartWithSide, Start, AtOnce, StartAndFinishIt, Flush };
    struct Run { size_t end; Step step; int bandsPerThread; };
    const std::vector<Run> schedules[] = {
        {{500, StartWithSide, 4}, {1000, Start, 4}, {1010, AtOnce, 4}, {1200, Flush, 4}},
        {{300, StartWithSide, 4}, {600, Start, 1}, {800, Start, 2}, {900, Start, 4}, {910, AtOnce, 4},
         {1000, StartAndFinishIt, 3}, {1100, Start, 4}, {1200, Flush, 1}},
    };
    const struct { int w, h; } sizes[] = {{500, 300}, {777, 333}, {320, 200}};
    for (const auto& s : sizes) {
        std::mt19937 random(s.h);
        std::vector<RasterPolygon> polygons;
        for (int n = 0; n < 1200; n++) {
            RasterPolygon p = RandomPolygon(random, s.w, s.h);
            for (int i = 0; i < p.vertexCount; i++) p.vertices[i].viewPosition.z = 100.0f;
            polygons.push_back(p);
        }
        SizedBlock block(s.w, s.h);
        for (size_t k = 0; k < std::size(schedules); k++) {
            // The frame as it stands right after a flush finished on its own.
            std::vector<uint32_t> finishedAlone;
            auto drawAll = [&](std::atomic<int>* sides) {
                auto side = [](void* c) { ((std::atomic<int>*)c)->fetch_add(1); };
                size_t from = 0;
                for (const Run& run : schedules[k]) {
                    if (run.step != AtOnce) BeginRasterBatch(run.bandsPerThread);
                    for (size_t i = from; i < run.end; i++) DrawAny(polygons[i], (int)(i % 4), t);
                    if (run.step == StartWithSide) StartRasterFlush(side, sides);
                    else if (run.step == Start) StartRasterFlush();
                    else if (run.step == Flush) FlushRasterBatch();
                    if (run.step == StartAndFinishIt) {
                        FinishRasterFlushOf(StartRasterFlush());
                        finishedAlone.assign(block.block, block.block + block.words);
                    }
                    from = run.end;
                }
            };
            block.Clear();
            SetWorkerCount(1);
            std::atomic<int> sides{0};
            drawAll(&sides);
            EXPECT_EQ(1, sides.load());
            const std::vector<uint32_t> expected(block.block, block.block + block.words);
            const std::vector<uint32_t> expectedAlone = finishedAlone;
            for (int threads : {2, 5}) {
                block.Clear();
                SetWorkerCount(threads);
                sides = 0;
                drawAll(&sides);
                EXPECT_EQ(1, sides.load()) << s.w << ", " << threads;
                const auto diff = std::mismatch(expected.begin(), expected.end(), block.block);
                EXPECT_TRUE(diff.first == expected.end()) << s.w << ", " << threads << ", schedule " << k << ": word "
                                                          << (diff.first - expected.begin()) << " of " << block.words;
                EXPECT_TRUE(finishedAlone == expectedAlone) << s.w << ", " << threads << ", schedule " << k;
            }
        }
    }
    SetWorkerCount(0);
}

// Finishing one flush while a later one is still drawn also finishes the
// side task that went with it (the 3D scenes read the blob surface, made
// beside the scene's polygons, right after finishing that flush). The side
// task takes long, so a finish that does not wait for it shows.
TEST(FrameSize, FinishingAFlushFinishesItsSideTask)
{
    const Textures t;
    SizedBlock block(500, 300);
    std::mt19937 random(7);
    for (int threads : {2, 5}) {
        SetWorkerCount(threads);
        for (int round = 0; round < 5; round++) {
            std::atomic<int> sideDone{0};
            BeginRasterBatch();
            for (int i = 0; i < 50; i++) DrawAny(RandomPolygon(random, 500, 300), i % 4, t);
            const uint64_t first = StartRasterFlush(
                [](void* c) {
                    volatile long sum = 0;
                    for (int i = 0; i < 2000000; i++) sum = sum + i;
                    ((std::atomic<int>*)c)->store(1);
                },
                &sideDone);
            BeginRasterBatch();
            for (int i = 0; i < 50; i++) DrawAny(RandomPolygon(random, 500, 300), i % 4, t);
            StartRasterFlush();
            FinishRasterFlushOf(first);
            EXPECT_EQ(1, sideDone.load()) << threads << " threads, round " << round;
            FinishRasterFlush();
        }
    }
    SetWorkerCount(0);
}

namespace {

// The test scene composed frame after frame, each of the three scenes in
// turn, from cameras anywhere (far off, upside down, very wide and narrow
// views): both planes after every frame, and the spans clipped in all.
std::vector<uint32_t> ComposeFrames(SceneInfo& scene, SizedBlock& block, int frames, uint64_t* clipped)
{
    block.Clear();
    rasterClippedSpans = 0;
    std::mt19937 rng(block.width + 3u * block.height);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    std::vector<uint32_t> planes;
    for (int i = 0; i < frames; i++) {
        scene.currentFrame = (float)uniform(0, 100);
        const double far = i % 5 == 4 ? 1e5 : 300;
        freeCamera.position = {(float)uniform(-far, far), (float)uniform(-100, 200), (float)uniform(-far, far)};
        freeCamera.pitch = (float)uniform(-720, 720);
        freeCamera.yaw = (float)uniform(-720, 720);
        freeCamera.roll = (float)uniform(-720, 720);
        const float fovs[] = {90, 60, 1, 179};
        freeCamera.fieldOfView = fovs[i % 4];
        switch (i % 3) {
        case 0: ComposeScene01(&scene); break;
        case 1: ComposeScene02(&scene); break;
        default: ComposeScene03(&scene); break;
        }
        planes.insert(planes.end(), block.block, block.block + block.plane);
        planes.insert(planes.end(), block.block + block.depth, block.block + block.words);
    }
    *clipped = rasterClippedSpans;
    return planes;
}

}  // namespace

// Tiles of any size, on any number of threads, draw the frames that one
// thread drew at once: every pixel and depth of every frame, the gap between
// the planes untouched, and the same count of clipped spans.
TEST(FrameSize, TilesDrawTheFramesDrawnAtOnce)
{
    struct Run { int tileWidth, tileHeight, threads; };
    const int chosenW = defaultRasterTileWidth, chosenH = defaultRasterTileHeight;
    const struct { int w, h, frames; std::vector<Run> runs; } sizes[] = {
        {500, 300, 12, {{1, 1, 1}, {1, 1, 3}, {7, 5, 2}, {7, 5, 8}, {chosenW, chosenH, 1}, {chosenW, chosenH, 2},
                        {chosenW, chosenH, 3}, {chosenW, chosenH, 8}, {500, 300, 1}, {500, 300, 2}, {13, 300, 3}}},
        {777, 333, 6, {{3, 2, 2}, {chosenW, chosenH, 1}, {chosenW, chosenH, 3}, {777, 333, 8}, {100, 1, 1}}},
        {1920, 1080, 6, {{61, 37, 1}, {chosenW, chosenH, 2}, {chosenW, chosenH, 8}, {1920, 1080, 3}}},
    };
    for (const auto& s : sizes) {
        ApplyDefaultSettings();
        SizedBlock block(s.w, s.h);
        static SceneInfo scene;
        std::string error;
        ASSERT_TRUE(SetUpTestScene(&scene, &error)) << error;
        SetRasterTileSize(0, 0);
        SetWorkerCount(1);
        uint64_t clippedAtOnce;
        const std::vector<uint32_t> atOnce = ComposeFrames(scene, block, s.frames, &clippedAtOnce);
        for (const Run& run : s.runs) {
            SetRasterTileSize(run.tileWidth, run.tileHeight);
            SetWorkerCount(run.threads);
            uint64_t clipped;
            const std::vector<uint32_t> tiled = ComposeFrames(scene, block, s.frames, &clipped);
            const auto diff = std::mismatch(atOnce.begin(), atOnce.end(), tiled.begin());
            const size_t frameWords = 2 * block.plane;
            const size_t at = (size_t)(diff.first - atOnce.begin());
            EXPECT_TRUE(diff.first == atOnce.end())
                << s.w << "x" << s.h << ", tiles " << run.tileWidth << "x" << run.tileHeight << ", " << run.threads
                << " threads: frame " << at / frameWords << (at % frameWords < block.plane ? " colour" : " depth")
                << " pixel " << at % block.plane;
            EXPECT_EQ(clippedAtOnce, clipped) << s.w << "x" << s.h << ", tiles " << run.tileWidth << "x"
                                              << run.tileHeight << ", " << run.threads << " threads";
            EXPECT_TRUE(block.GapIntact()) << s.w << "x" << s.h;
        }
        DestroyScene(&scene);
    }
    SetRasterTileSize(defaultRasterTileWidth, defaultRasterTileHeight);
    SetWorkerCount(0);
}
