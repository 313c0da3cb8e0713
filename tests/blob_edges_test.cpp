// Blob engine details: the edge vertex's three near-equal branches, the
// neighbour switch of the gradients, and the facing of faces that cross the
// eye plane.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "anim/freecam.h"
#include "app/demo.h"
#include "core/log.h"
#include "effects/blob.h"
#include "render/raster.h"
#include "effects_fixture.h"

namespace {

struct Blob : ::testing::Test {
    BlobState state{};
    void SetUp() override
    {
        InitLog();
        logState.mirrorToStderr = 0;
        settings.blobNeighbourSwitch = 1;
        ASSERT_TRUE(AllocBlobGrid(&state, 8, 2));
        state.threshold = 0.5f;
        state.fieldGain = 1.7f;
        state.fieldFalloff = 2.5f;
        blobGlobals.blobCutoff = 200.0f;
        // grid coordinate g is at 10 + 2 g, 20 + 2 g, 30 + 2 g
        state.originX = 10; state.farX = 26;
        state.originY = 20; state.farY = 36;
        state.originZ = 30; state.farZ = 46;
        ResetBlobGrid(&state);
    }
    void TearDown() override { ReleaseBlobGrid(&state); }
    GridCell& Cell(int x, int y, int z) { return state.grid[x + y * state.gridSize + z * state.gridSizeSquared]; }
};

// Corners (2, 3, 4) and (3, 3, 4), gradients (1, 2, 3) and (-1, 0, 5).
TEST_F(Blob, EdgeVertexBranches)
{
    struct Case { float v1, v2; double g; double mu; const char* what; };
    const Case cases[] = {
        {0.5000005f, 0.9f, 2, 0, "value 1 at the threshold: corner 1"},
        {0.3f, 0.4999995f, 3, 1, "value 2 at the threshold: corner 2"},
        {0.5f, 0.5000001f, 2, 0, "both at the threshold: corner 1 wins"},
        // close pairs where interpolating would land elsewhere (mu 0.2 and 0.75)
        {0.5000005f, 0.499998f, 2, 0, "value 1 at the threshold, value 2 near: corner 1"},
        {0.5000015f, 0.4999995f, 3, 1, "value 2 at the threshold, value 1 near: corner 2"},
        {0.7f, 0.7000005f, 2, 0, "equal values off the threshold: corner 1"},
        {0.3f, 0.8f, 2.4, 0.4, "between: mu 0.4"},
        {0.9f, 0.4f, 2.8, 0.8, "between, falling: mu 0.8"},
    };
    for (const Case& c : cases) {
        Cell(2, 3, 4).value = c.v1;
        Cell(3, 3, 4).value = c.v2;
        const float g1[3] = {1, 2, 3}, g2[3] = {-1, 0, 5};
        std::memcpy(Cell(2, 3, 4).gradient, g1, sizeof g1);
        std::memcpy(Cell(3, 3, 4).gradient, g2, sizeof g2);
        Vertex v;
        EdgeVertex(&state, 2, 3, 4, 3, 3, 4, &v);
        EXPECT_NEAR(v.position.x, 10 + 2 * c.g, 1e-4) << c.what;
        EXPECT_NEAR(v.position.y, 26, 1e-5) << c.what;
        EXPECT_NEAR(v.position.z, 38, 1e-5) << c.what;
        EXPECT_NEAR(v.normal.x, 1 - 2 * c.mu, 1e-4) << c.what;
        EXPECT_NEAR(v.normal.y, 2 - 2 * c.mu, 1e-4) << c.what;
        EXPECT_NEAR(v.normal.z, 3 + 2 * c.mu, 1e-4) << c.what;
    }
}

// The walk samples the same points either way (W, taken with the switch off).
// With the switch on, each inner point of W has its six neighbours sampled and
// its gradient from their values; off, neighbours are not sampled for it and
// count with the reset value 0.
TEST_F(Blob, NeighbourSwitch)
{
    const int n = state.gridSize;
    std::vector<char> walked(n * n * n, 0);
    for (int on : {0, 1}) {
        settings.blobNeighbourSwitch = on;
        ResetBlobGrid(&state);
        state.activeBlobCount = 1;
        state.blobCentres[0] = {0.5f, 0.5f, 0.5f};
        state.blobWeights[0] = 1.0f;
        BuildBlobSurface(&state);
        int missing = 0, checked = 0;
        for (int z = 1; z <= n - 2; z++)
            for (int y = 1; y <= n - 2; y++)
                for (int x = 1; x <= n - 2; x++) {
                    const GridCell& c = Cell(x, y, z);
                    const int i = x + y * n + z * n * n;
                    if (!on) walked[i] = c.computed;
                    if (!walked[i]) continue;
                    const GridCell* nb[6] = {&Cell(x - 1, y, z), &Cell(x + 1, y, z), &Cell(x, y - 1, z),
                                             &Cell(x, y + 1, z), &Cell(x, y, z - 1), &Cell(x, y, z + 1)};
                    for (const GridCell* m : nb) missing += !m->computed;
                    auto val = [](const GridCell* m) { return m->computed ? m->value : 0.0f; };
                    EXPECT_FLOAT_EQ(c.gradient[0], val(nb[0]) - val(nb[1])) << x << "," << y << "," << z;
                    EXPECT_FLOAT_EQ(c.gradient[1], val(nb[2]) - val(nb[3])) << x << "," << y << "," << z;
                    EXPECT_FLOAT_EQ(c.gradient[2], val(nb[4]) - val(nb[5])) << x << "," << y << "," << z;
                    checked++;
                }
        EXPECT_GT(checked, 8) << "switch " << on;
        if (on) {
            EXPECT_EQ(missing, 0);
        } else {
            EXPECT_GT(missing, 0);
        }
    }
}

// A face with one corner behind the eye is judged in view space, whatever its
// stale screen fields say; the same face wound the other way is culled.
TEST_F(Blob, FacingOfFacesCrossingTheEyePlane)
{
    TestFrame tf;
    SetTestProjection(90.0f);
    settings.perspectiveThreshold = 25.0f;
    for (int i = 1; i < 128; i++) reciprocalTable[i] = 1.0f / (float)i;
    freeCamera.enabled = 0;
    Camera camera{};
    MatrixIdentity(camera.view);
    state.camera = &camera;
    std::vector<Texel> env(65536 + 512, 0x00404040u);
    state.envMap = env.data();
    // view positions (y negated): a (-10, 0, 20), b (10, 0, 20), c (0, -10, -5);
    // (a - b) x (c - b) = (0, -500, 200), whose cosine with a is positive.
    const Vec3 world[3] = {{-10, 0, 20}, {10, 0, 20}, {0, 10, -5}};
    for (int i = 0; i < 3; i++) {
        std::memset(&state.blobVertices[i], 0, sizeof(Vertex));
        state.blobVertices[i].position = world[i];
        state.blobVertices[i].normal = {0, 0, -1};
    }
    state.blobVertices[2].screenY = 1000.0f;     // stale: the screen rule would cull (a, b, c)
    state.blobVertices[2].screenX = 0.0f;
    Vertex* v = state.blobVertices;
    std::memset(state.blobFaces, 0, 2 * sizeof(Face));
    state.blobFaces[0].a = &v[0]; state.blobFaces[0].b = &v[1]; state.blobFaces[0].c = &v[2];
    state.blobFaces[1].a = &v[0]; state.blobFaces[1].b = &v[2]; state.blobFaces[1].c = &v[1];
    state.blobVertexCount = 3;
    state.blobFaceCount = 2;
    DrawBlobs(&state);
    EXPECT_TRUE(v[2].vertexFlags & OutBehind);
    EXPECT_FALSE(state.blobFaces[0].faceFlags & FaceCulled);
    EXPECT_TRUE(state.blobFaces[0].faceFlags & OutBehind);
    EXPECT_TRUE(state.blobFaces[1].faceFlags & FaceCulled);
}

}  // namespace
