// Blob engine: case tables, field, seed walk, surface build and the limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "anim/freecam.h"
#include "app/demo.h"
#include "core/counters.h"
#include "core/log.h"
#include "effects/blob.h"
#include "effects/mctables.h"
#include "render/raster.h"
#include "tests/effects_fixture.h"

// Environment maps are kept for the whole run, as in the show: a plain array
// that still holds them when the leak check runs at exit.
void* keptBlobMaps[64];
int keptBlobMapCount;

namespace {

const int corner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}};
const int edgeEnds[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

int TriangleCount(int k)
{
    int t = 0;
    while (t < 15 && triTable[k][t] >= 0) t += 3;
    return t / 3;
}

// ---- case tables -----------------------------------------------------------

TEST(MarchingCubesTables, QuotedRows)
{
    EXPECT_EQ(edgeTable[0], 0x000);
    EXPECT_EQ(edgeTable[1], 0x109);
    EXPECT_EQ(edgeTable[2], 0x203);
    EXPECT_EQ(edgeTable[3], 0x30A);
    const std::vector<std::vector<int>> rows = {{}, {0, 8, 3}, {0, 1, 9}, {1, 8, 3, 9, 8, 1}};
    for (size_t k = 0; k < rows.size(); k++) {
        std::vector<int> got;
        for (int t = 0; t < 16 && triTable[k][t] >= 0; t++) got.push_back(triTable[k][t]);
        EXPECT_EQ(got, rows[k]) << "row " << k;
    }
}

// Every row: the mask is exactly the edges whose corners differ, the triangles
// use exactly the edges of the mask, and the row ends with -1 after whole triples.
TEST(MarchingCubesTables, EveryRowUsesExactlyTheEdgesOfItsMask)
{
    for (int k = 0; k < 256; k++) {
        int crossed = 0;
        for (int e = 0; e < 12; e++)
            if (((k >> edgeEnds[e][0]) & 1) != ((k >> edgeEnds[e][1]) & 1)) crossed |= 1 << e;
        EXPECT_EQ(edgeTable[k], crossed) << "case " << k;
        int used = 0, t = 0;
        for (; t < 16 && triTable[k][t] >= 0; t++) {
            ASSERT_LT(triTable[k][t], 12) << "case " << k;
            used |= 1 << triTable[k][t];
        }
        EXPECT_EQ(t % 3, 0) << "case " << k;
        EXPECT_LE(t, 15) << "case " << k;
        for (; t < 16; t++) EXPECT_EQ(triTable[k][t], -1) << "case " << k;
        EXPECT_EQ(used, edgeTable[k]) << "case " << k;
    }
}

// Every row is a consistently oriented patch: inner triangle sides pair up in
// opposite directions, open sides lie on a cube face, and every triangle's
// normal (a - b) x (c - b) leans towards the corners below the level.
TEST(MarchingCubesTables, TrianglesFormOrientedPatches)
{
    auto mid = [](int e, int i) { return (corner[edgeEnds[e][0]][i] + corner[edgeEnds[e][1]][i]) * 0.5; };
    for (int k = 1; k < 255; k++) {
        std::multiset<std::pair<int, int>> sides;
        for (int t = 0; t < 15 && triTable[k][t] >= 0; t += 3) {
            const int8_t* tri = &triTable[k][t];
            double a[3], b[3], c[3];
            for (int i = 0; i < 3; i++) { a[i] = mid(tri[0], i); b[i] = mid(tri[1], i); c[i] = mid(tri[2], i); }
            double u[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]}, w[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
            double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
            double lean = 0;
            for (int m = 0; m < 3; m++) {
                int p = edgeEnds[tri[m]][0], q = edgeEnds[tri[m]][1];
                int below = ((k >> p) & 1) ? p : q, above = below == p ? q : p;
                for (int i = 0; i < 3; i++) lean += n[i] * (corner[below][i] - corner[above][i]);
                sides.insert({tri[m], tri[(m + 1) % 3]});
            }
            EXPECT_GT(lean, 0) << "case " << k << " triangle " << t / 3;
        }
        for (auto& s : sides) {
            EXPECT_EQ(sides.count(s), 1u) << "case " << k;
            if (sides.count({s.second, s.first})) continue;
            bool onFace = false;
            for (int axis = 0; axis < 3; axis++)
                for (double side : {0.0, 1.0})
                    onFace |= mid(s.first, axis) == side && mid(s.second, axis) == side;
            EXPECT_TRUE(onFace) << "case " << k << " open side " << s.first << "-" << s.second;
        }
    }
}

// ---- engine ----------------------------------------------------------------

class BlobTest : public ::testing::Test {
protected:
    BlobState state{};

    void SetUp() override
    {
        settings.blobThreshold = 0.5f;
        settings.blobFieldGain = 1.7f;
        settings.blobFieldFalloff = 2.5f;
        settings.blobGridSize = 26;
        settings.blobNeighbourSwitch = 1;
        InitLog();
        logState.mirrorToStderr = 0;
        Make(26, 4);
    }
    void TearDown() override
    {
        // the environment map block is kept for the whole run, as in the show
        if (state.envMap && keptBlobMapCount < 64) keptBlobMaps[keptBlobMapCount++] = state.envMap;
        ReleaseBlobGrid(&state);
    }

    void Make(int n, int blobs)
    {
        ReleaseBlobGrid(&state);
        std::memset(&state, 0, sizeof(state));
        ASSERT_TRUE(AllocBlobGrid(&state, n, blobs));
        state.threshold = 0.5f;
        state.fieldGain = 1.7f;
        state.fieldFalloff = 2.5f;
        blobGlobals.blobCutoff = 200.0f;
        // grid coordinate g maps to world g
        state.originX = state.originY = state.originZ = 0.0f;
        state.farX = state.farY = state.farZ = (float)n;
        ResetBlobGrid(&state);
    }
    void SetBlobs(std::vector<std::tuple<float, float, float, float>> blobs)
    {
        state.activeBlobCount = 0;
        for (auto& [x, y, z, w] : blobs) {
            state.blobCentres[state.activeBlobCount] = {x, y, z};
            state.blobWeights[state.activeBlobCount++] = w;
        }
    }
    GridCell& Cell(int x, int y, int z)
    {
        return state.grid[x + y * state.gridSize + z * state.gridSizeSquared];
    }
    int CaseFromFlags(int x, int y, int z)
    {
        int k = 0;
        for (int i = 0; i < 8; i++)
            if (Cell(x + corner[i][0], y + corner[i][1], z + corner[i][2]).below) k |= 1 << i;
        return k;
    }
    // Triangles that the flags ask for over the inner cubes, and whether every
    // crossed inner cube was reached by the walk.
    int ExpectedTriangles(bool* allVisited)
    {
        int n = state.gridSize, total = 0;
        *allVisited = true;
        for (int z = 1; z <= n - 3; z++)
            for (int y = 1; y <= n - 3; y++)
                for (int x = 1; x <= n - 3; x++) {
                    int k = CaseFromFlags(x, y, z);
                    total += TriangleCount(k);
                    if (k != 0 && k != 255 && !Cell(x, y, z).visited) *allVisited = false;
                }
        return total;
    }
    int VisitedCount()
    {
        int count = 0;
        for (int i = 0; i < state.gridSize * state.gridSizeSquared; i++) count += state.grid[i].visited;
        return count;
    }
    std::string Log() { return logState.logText ? logState.logText : ""; }
};

TEST_F(BlobTest, FieldValues)
{
    struct Case { float cx, cy, cz, w; int x, y, z; double expected; };
    const Case cases[] = {
        {0.5f, 0.5f, 0.5f, 1.0f, 0, 0, 0, 2.125 / (0.75 + 2.5)},      // s = 0.75
        {0.5f, 0.5f, 0.5f, 2.0f, 1, 1, 1, 2 * 2.125 / (0.75 + 2.5)},  // weight scales
        {0.0f, 0.0f, 0.0f, 1.0f, 0, 0, 0, 0.0},                       // s = 0 adds nothing
        {0.0f, 0.0f, 0.0f, 1.0f, 10, 10, 0, 2.125 / 202.5},           // s = 200 still counts
        {0.0f, 0.0f, 0.0f, 1.0f, 10, 10, 1, 0.0},                     // s = 201 is cut off
    };
    for (const Case& c : cases) {
        SetBlobs({{c.cx, c.cy, c.cz, c.w}});
        EXPECT_NEAR(FieldValue(&state, c.x, c.y, c.z), c.expected, 1e-6) << c.x << "," << c.y << "," << c.z;
    }
    SetBlobs({{0, 0, 0, 1}, {1, 0, 0, 1}});
    EXPECT_NEAR(FieldValue(&state, 0, 0, 0), 2.125 / 3.5, 1e-6);   // only the other blob counts
}

// One blob of weight 1 at (0.5, 0.5, 0.5): radius sqrt(1.75); the seed cube is
// wholly inside, the next along +x is crossed; the walk reaches every crossed cube.
TEST_F(BlobTest, SingleBlobSeedAndSurface)
{
    SetBlobs({{0.5f, 0.5f, 0.5f, 1.0f}});
    EXPECT_EQ(CubeIndex(&state, 13, 13, 13), 0);
    EXPECT_NE(CubeIndex(&state, 14, 13, 13), 0);
    ResetBlobGrid(&state);

    BuildBlobSurface(&state);
    ASSERT_GT(state.blobFaceCount, 0u);
    EXPECT_EQ(state.blobVertexCount, 3 * state.blobFaceCount);
    bool allVisited;
    EXPECT_EQ((int)state.blobFaceCount, ExpectedTriangles(&allVisited));
    EXPECT_TRUE(allVisited);
    for (uint32_t i = 0; i < state.blobVertexCount; i++) {
        const Vertex& v = state.blobVertices[i];
        double dx = v.position.x - 13.5, dy = v.position.y - 13.5, dz = v.position.z - 13.5;
        double r = std::sqrt(dx * dx + dy * dy + dz * dz);
        EXPECT_GT(r, 1.0);
        EXPECT_LT(r, 1.7);
        // unit normals pointing out of the blob
        double len = std::sqrt(v.normal.x * v.normal.x + v.normal.y * v.normal.y + v.normal.z * v.normal.z);
        EXPECT_NEAR(len, 1.0, 1e-5);
        EXPECT_GT(v.normal.x * dx + v.normal.y * dy + v.normal.z * dz, 0.0);
    }
    for (uint32_t i = 0; i < state.blobFaceCount; i++) {
        EXPECT_EQ(state.blobFaces[i].a, &state.blobVertices[3 * i]);
        EXPECT_EQ(state.blobFaces[i].c, &state.blobVertices[3 * i + 2]);
    }
    EXPECT_EQ(Log().find("Nincsen"), std::string::npos);
}

// A blob centred on a grid point gives that point nothing of its own: the
// point reads 0, counts as below and gets a small inner pocket of triangles.
TEST_F(BlobTest, BlobOnAGridPoint)
{
    SetBlobs({{0.0f, 0.0f, 0.0f, 1.0f}});
    BuildBlobSurface(&state);
    EXPECT_EQ(Cell(13, 13, 13).computed, 1);
    EXPECT_EQ(Cell(13, 13, 13).value, 0.0f);
    EXPECT_EQ(Cell(13, 13, 13).below, 1);
    EXPECT_EQ(Cell(14, 13, 13).below, 0);
    int inner = 0;
    for (uint32_t i = 0; i < state.blobVertexCount; i++) {
        const Vec3& p = state.blobVertices[i].position;
        double r = std::sqrt((p.x - 13) * (p.x - 13) + (p.y - 13) * (p.y - 13) + (p.z - 13) * (p.z - 13));
        if (r < 0.9) inner++;
    }
    EXPECT_GT(inner, 0);
    bool allVisited;
    EXPECT_EQ((int)state.blobFaceCount, ExpectedTriangles(&allVisited));
    EXPECT_TRUE(allVisited);
}

// Two blobs close together: one surface; the second walk finds only visited
// cubes and every crossed cube is triangulated exactly once.
TEST_F(BlobTest, TwoBlobsMerge)
{
    SetBlobs({{-1.0f, 0.3f, 0.4f, 1.0f}, {1.2f, 0.3f, 0.4f, 1.0f}});
    // first blob's walk alone
    int x = 13 - 1;
    while (CubeIndex(&state, x, 13, 13) == 0) x++;
    state.cursorX = x; state.cursorY = 13; state.cursorZ = 13;
    TrackSurface(&state);
    EXPECT_EQ(state.cursorX, x);
    int afterFirst = VisitedCount();
    x = 14;
    while (CubeIndex(&state, x, 13, 13) == 0) x++;
    state.cursorX = x;
    TrackSurface(&state);
    EXPECT_EQ(VisitedCount(), afterFirst);

    ResetBlobGrid(&state);
    BuildBlobSurface(&state);
    bool allVisited;
    EXPECT_EQ((int)state.blobFaceCount, ExpectedTriangles(&allVisited));
    EXPECT_TRUE(allVisited);
    std::set<std::tuple<float, float, float, float, float, float, float, float, float>> unique;
    for (uint32_t i = 0; i < state.blobFaceCount; i++) {
        const Face& f = state.blobFaces[i];
        unique.insert({f.a->position.x, f.a->position.y, f.a->position.z, f.b->position.x, f.b->position.y,
                       f.b->position.z, f.c->position.x, f.c->position.y, f.c->position.z});
    }
    EXPECT_EQ(unique.size(), state.blobFaceCount);
}

// Seeds outside the grid are left out; a seed whose walk runs to x = N - 1
// without a crossing logs once and never touches cells past the grid.
TEST_F(BlobTest, SeedsAtAndBeyondTheGridEdges)
{
    SetBlobs({{-20.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 30.0f, 0.0f, 1.0f}, {NAN, 0.0f, 0.0f, 1.0f}});
    BuildBlobSurface(&state);
    EXPECT_EQ(state.blobFaceCount, 0u);
    EXPECT_EQ(Log().find("Nincsen"), std::string::npos);

    ResetBlobGrid(&state);
    SetBlobs({{11.6f, 0.0f, 0.0f, 100.0f}});   // solid out to beyond the far face
    BuildBlobSurface(&state);
    EXPECT_NE(Log().find("Nincsen blobsurface!\r\n"), std::string::npos);
    // x = N - 1's upper corners would alias row y + 1's first cell
    EXPECT_EQ(Cell(0, 14, 13).computed, 0);
    EXPECT_EQ(Cell(0, 14, 14).computed, 0);
}

// Large surfaces stop at 6000 triangles and 18000 vertices.
TEST_F(BlobTest, TriangleLimit)
{
    Make(64, 4);
    SetBlobs({{-16, -16, -16, 100}, {16, -16, 16, 100}, {-16, 16, 16, 100}, {16, 16, -16, 100}});
    BuildBlobSurface(&state);
    EXPECT_EQ(state.blobFaceCount, maxBlobFaces);
    EXPECT_EQ(state.blobVertexCount, maxBlobVertices);
}

// ---- per-frame entry -------------------------------------------------------

class BlobSceneTest : public BlobTest {
protected:
    SceneInfo scene{};
    SceneObject objects[2]{};
    OmniLight lights[3]{};
    Camera camera{};

    void SetUp() override
    {
        BlobTest::SetUp();
        std::strcpy(objects[0].name, "Box01");
        std::strcpy(objects[1].name, "BLOBBOX");
        std::strcpy(lights[0].name, "blob01");
        std::strcpy(lights[1].name, "Omni02");
        std::strcpy(lights[2].name, "Blob02");
        scene.objects = objects; scene.objectCount = 2;
        scene.omniLights = lights; scene.omniLightCount = 3;
        for (auto& o : objects) MatrixIdentity(o.world);
        objects[1].boundsMax = {0, 0, 0};
        objects[1].boundsMin = {26, 26, 26};
        lights[0].position = {13.5f, 13.5f, 13.5f}; lights[0].colour = {1, 0, 0};
        lights[2].position = {6.5f, 13.5f, 13.5f}; lights[2].colour = {1, 0, 0};
        // everything lies behind this eye, so nothing reaches the rasterizer
        MatrixIdentity(camera.view);
        camera.view.m[2][3] = -1000.0f;
        freeCamera.enabled = 0;
        ReleaseBlobGrid(&state);
        std::memset(&state, 0, sizeof(state));
    }
};

TEST_F(BlobSceneTest, InitFindsTheBoxAndLights)
{
    InitBlobEngine(&scene, &state);
    EXPECT_EQ(state.blobObject, &objects[1]);
    EXPECT_EQ(state.blobCount, 2);
    EXPECT_EQ(blobGlobals.blobLights[0], &lights[0]);
    EXPECT_EQ(blobGlobals.blobLights[1], &lights[2]);
    EXPECT_EQ(state.gridSize, 26);
    EXPECT_EQ(state.gridHalf, 13);
    EXPECT_FLOAT_EQ(blobGlobals.blobCutoff, 200.0f);
    EXPECT_EQ(Log().rfind("Initializing BLOB engine...", 0), 0u) << Log();
    EXPECT_NE(Log().find("Blobnum = 2\r\nOK\r\n"), std::string::npos) << Log();
}

TEST_F(BlobSceneTest, NoBlobObjectLeavesTheEngineOff)
{
    std::strcpy(objects[1].name, "Box02");
    InitBlobEngine(&scene, &state);
    EXPECT_EQ(state.blobObject, nullptr);
    EXPECT_EQ(Log(), "Initializing BLOB engine...");
    UpdateBlobs(&camera, &state);   // no-op
}

TEST_F(BlobSceneTest, AtMostFiftyBlobLights)
{
    std::vector<OmniLight> many(60);
    for (auto& l : many) std::strcpy(l.name, "blobx");
    scene.omniLights = many.data(); scene.omniLightCount = 60;
    InitBlobEngine(&scene, &state);
    EXPECT_EQ(state.blobCount, maxBlobLights);
    EXPECT_EQ(blobGlobals.blobLights[49], &many[49]);
}

TEST_F(BlobSceneTest, HiddenLightAndHiddenObject)
{
    InitBlobEngine(&scene, &state);
    ASSERT_NE(state.grid, nullptr);
    UpdateBlobs(&camera, &state);
    EXPECT_EQ(state.activeBlobCount, 2);
    // grid origin is boundsMax: centres relative to the grid centre
    EXPECT_FLOAT_EQ(state.blobCentres[0].x, 0.5f);
    EXPECT_FLOAT_EQ(state.blobCentres[1].x, -6.5f);
    EXPECT_EQ(state.camera, &camera);
    uint32_t bothFaces = state.blobFaceCount;
    EXPECT_GT(bothFaces, 0u);

    lights[0].flags = HiddenFlag;
    UpdateBlobs(&camera, &state);
    EXPECT_EQ(state.activeBlobCount, 1);
    EXPECT_FLOAT_EQ(state.blobCentres[0].x, -6.5f);
    EXPECT_NEAR(FieldValue(&state, 0, 0, 0), 2.125 / (6.5 * 6.5 + 0.5 + 2.5), 1e-6);   // the hidden blob adds nothing
    EXPECT_LT(state.blobFaceCount, bothFaces);

    objects[1].flags = HiddenFlag;
    lights[0].flags = 0;
    uint32_t before = state.blobFaceCount;
    UpdateBlobs(&camera, &state);
    EXPECT_EQ(state.activeBlobCount, 1);
    EXPECT_EQ(state.blobFaceCount, before);
}


// Drawn from a camera in front of the box. The grid runs from the box's max
// corner to its min corner, a mirror image: the triangles of the walk face
// inwards and the field gradients, taken as world normals, are mirrored too.
// So the far wall passes the facing test and carries the sphere map of those
// normals (u large at the left rim, v small at the top), at the far depth.
TEST_F(BlobSceneTest, DrawsWithTheSphereMapFromTheMirroredGrid)
{
    TestFrame testFrame;
    SetTestProjection(60.0f);
    settings.perspectiveThreshold = 25.0f;
    for (int i = 1; i < 128; i++) reciprocalTable[i] = 1.0f / (float)i;
    objects[1].boundsMax = {100, 100, 100};
    objects[1].boundsMin = {-100, -100, -100};
    const float c = -100.0f / 26;     // half a cell off the grid points on each axis
    lights[0].position = {c, c, c};
    lights[0].colour = {1.2f, 0, 0};
    lights[2].flags = HiddenFlag;
    camera.view.m[2][3] = 300.0f;
    InitBlobEngine(&scene, &state);
    ASSERT_NE(state.grid, nullptr);
    std::vector<Texel> env(65536 + 512);
    for (int i = 0; i < 65536; i++) env[i] = 0x01000000u | (uint32_t)i;     // texel = its own index
    Texel* loadedMap = state.envMap;
    state.envMap = env.data();

    const uint64_t before = counters.value[CountBlobTriangles];
    UpdateBlobs(&camera, &state);
    const uint64_t drawn = counters.value[CountBlobTriangles] - before;
    EXPECT_GT(drawn, 0u);
    EXPECT_LT(drawn, state.blobFaceCount * 3 / 4);     // one side is culled

    const double radius = std::sqrt(4.25 * 1.2 - 2.5) * 200.0 / 26.0;
    const double cz = 300.0 + c;
    const int px = (int)std::lround(projection.centreX + projection.focalX * c / cz);
    const int py = (int)std::lround(projection.centreY - projection.focalY * c / cz);
    const int rim = (int)(projection.focalX * radius / cz * 0.8);
    const uint32_t centre = testFrame.at(px, py);
    ASSERT_EQ(centre >> 24, 1u);
    EXPECT_NEAR(DepthPlane()[py * frame.frameWidth + px] / 16384.0, cz + radius, 2.5);   // the near wall is 2 radii away
    EXPECT_NEAR((double)(centre & 255), 127.5, 10);           // normal along the view axis
    EXPECT_NEAR((double)((centre >> 8) & 255), 127.5, 10);
    const uint32_t left = testFrame.at(px - rim, py);
    ASSERT_EQ(left >> 24, 1u);
    EXPECT_GT((int)(left & 255), 175);
    const uint32_t top = testFrame.at(px, py - rim);
    ASSERT_EQ(top >> 24, 1u);
    EXPECT_LT((int)((top >> 8) & 255), 80);
    EXPECT_EQ(testFrame.at(px, py - 2 * rim), 0u);

    // the free camera looks the other way: nothing is drawn
    TestFrame fresh;
    MatrixIdentity(freeCamera.view);
    freeCamera.view.m[2][3] = -300.0f;
    freeCamera.enabled = 1;
    UpdateBlobs(&camera, &state);
    freeCamera.enabled = 0;
    EXPECT_EQ(fresh.at(px, py), 0u);
    state.envMap = loadedMap;
}

}  // namespace
