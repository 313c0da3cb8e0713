// Lens flare hiding by the depth plane, the switch, the elements' placement
// off the view axis, and the clip against a plane through the eye.
#include <gtest/gtest.h>

#include "core/counters.h"
#include "core/math.h"
#include "effects/flare.h"
#include "effects_fixture.h"

namespace {

struct Flare : ::testing::Test {
    TestFrame tf;
    SpotLight light{};
    Matrix34 view;
    void SetUp() override
    {
        SetTestProjection(90.0f);
        MatrixIdentity(view);
        settings.flareSwitch = 1;
        settings.flareDepth = 1000.0f;
        settings.lensCentreFactor = 0.75f;
        settings.flareConeAngle = 105.0f;
        settings.flareDepthMargin = 30.0f;
        settings.lensElementScale = 500.0f;
        const float sizes[7] = {1.0f, 1.0f, 0.23333333f, 0.05f, 0.16666667f, 0.33333334f, 0.5f};
        std::copy(sizes, sizes + 7, settings.lensElementSizes);
        static bool loaded = false;
        if (!loaded) {
            SetUpLensFlare();
            SetUpSpotFlare();
            loaded = true;
        }
    }
    uint32_t* Depth() { return (uint32_t*)((uint8_t*)frame.frameBuffer + depthPlaneOffset); }
};

// The light at (0, 0, 500) facing the eye lands on sample (250, 150); it is
// hidden unless the stored depth there is beyond (500 - 30) x 16384 = 7700480.
TEST_F(Flare, DepthTestWithItsMargin)
{
    struct Case { int x, y; uint32_t depth; bool drawn; };
    const Case cases[] = {
        {250, 150, 0xFFFFFFFFu, true},     // nothing drawn there
        {250, 150, 7700481, true},
        {250, 150, 7700480, false},        // exactly at the margin: hidden
        {250, 150, 7700479, false},
        {250, 150, 500 * 16384, true},     // a surface at the light itself does not hide it,
        {250, 150, 480 * 16384, true},     // nor one 20 units in front (inside the margin);
        {250, 150, 460 * 16384, false},    // 40 units in front does
        {250, 150, 0, false},
        {249, 150, 0, true},               // only the light's own sample counts
        {251, 150, 0, true},
        {250, 149, 0, true},
        {250, 151, 0, true},
    };
    light.position = {0, 0, 500};
    light.target = {0, 0, 499};
    for (const Case& c : cases) {
        std::fill(Depth(), Depth() + 500 * 300, 0xFFFFFFFFu);
        Depth()[c.y * 500 + c.x] = c.depth;
        const uint64_t before = counters.value[CountLensFlares];
        DrawLensFlare(view, &light);
        EXPECT_EQ(counters.value[CountLensFlares] - before, c.drawn ? 1u : 0u)
            << c.x << "," << c.y << " depth " << c.depth;
    }
}

// Switched off, the lens flare is gone in both of its draws; the spot flare
// does not look at the switch.
TEST_F(Flare, SwitchOffKeepsTheSpotFlare)
{
    light.position = {0, 0, 500};
    light.target = {0, 0, 499};
    settings.flareSwitch = 0;
    const uint64_t lens = counters.value[CountLensFlares], spot = counters.value[CountSpotFlares];
    std::fill(tf.block.begin(), tf.block.begin() + 500 * 300, 0u);
    DrawLensFlare(view, &light);
    DrawLensFlareScaled(view, &light, 0.2f);
    DrawSpotFlare(view, &light);
    EXPECT_EQ(counters.value[CountLensFlares], lens);
    EXPECT_EQ(counters.value[CountSpotFlares], spot + 1);
    for (int i = 0; i < 500 * 300; i++) ASSERT_EQ(tf.block[i], 0u) << i;   // the spot image is missing: black
    settings.flareSwitch = 1;
    DrawLensFlare(view, &light);
    EXPECT_EQ(counters.value[CountLensFlares], lens + 1);
    EXPECT_EQ(tf.at(250, 150) & 0xFFFFFF, 0xFF0000u);   // red: lens images 0 to 3 missing
}

// Off the axis: P = (100, -50, 500) (y negated); L' = (200, -100, 1000),
// C = (0, 0, 750), d = (L' - C) / 3 = (66.667, -33.333, 83.333).
TEST_F(Flare, ElementsOffTheAxis)
{
    light.position = {100, 50, 500};
    light.target = {100, 50, 499};
    DrawLensFlare(view, &light);
    const Vec3 want[7] = {{200, -100, 1000},         {133.33333f, -66.66667f, 916.66667f},
                          {66.66667f, -33.33333f, 833.33333f}, {0, 0, 750},
                          {-66.66667f, 33.33333f, 666.66667f}, {-133.33333f, 66.66667f, 583.33333f},
                          {-200, 100, 500}};
    const Vec3* e = LensFlareElements();
    for (int i = 0; i < 7; i++) {
        EXPECT_NEAR(e[i].x, want[i].x, 1e-3) << i;
        EXPECT_NEAR(e[i].y, want[i].y, 1e-3) << i;
        EXPECT_NEAR(e[i].z, want[i].z, 1e-3) << i;
    }
}

// Triangle A (-2, 0, 4), B (2, 0, 8), C (2, 4, 8) against x >= 0.0001:
// A -> B crosses at t = 2.0001 / 4, C -> A at t = 1.9999 / 4; the result is
// the crossing on AB, B, C, the crossing on CA.
TEST(EyePlaneClip, InterpolatesPositionAndMapCoordinates)
{
    RasterPolygon source{}, out{};
    source.vertexCount = 3;
    const float p[3][5] = {{-2, 0, 4, 0, 0}, {2, 0, 8, 1, 0.5f}, {2, 4, 8, 1, 1}};
    for (int i = 0; i < 3; i++) {
        source.vertices[i].viewPosition = {p[i][0], p[i][1], p[i][2]};
        source.vertices[i].u = p[i][3];
        source.vertices[i].v = p[i][4];
        source.vertices[i].pixelX = 10 + i;
    }
    for (int i = 0; i < maxPolygonVertices; i++) out.vertices[i].pixelX = 77;
    const float normal[3] = {1, 0, 0};
    ClipToEyePlane(&source, &out, normal);
    ASSERT_EQ(out.vertexCount, 4);
    const double t1 = 2.0001 / 4, t2 = 1.9999 / 4;
    const double want[4][5] = {
        {0.0001, 0, 4 + 4 * t1, t1, 0.5 * t1},
        {2, 0, 8, 1, 0.5},
        {2, 4, 8, 1, 1},
        {0.0001, 4 - 4 * t2, 8 - 4 * t2, 1 - t2, 1 - t2},
    };
    for (int i = 0; i < 4; i++) {
        const Vertex& v = out.vertices[i];
        EXPECT_NEAR(v.viewPosition.x, want[i][0], 1e-5) << i;
        EXPECT_NEAR(v.viewPosition.y, want[i][1], 1e-5) << i;
        EXPECT_NEAR(v.viewPosition.z, want[i][2], 1e-5) << i;
        EXPECT_NEAR(v.u, want[i][3], 1e-5) << i;
        EXPECT_NEAR(v.v, want[i][4], 1e-5) << i;
    }
    EXPECT_EQ(out.vertices[1].pixelX, 11);   // copies are whole
    EXPECT_EQ(out.vertices[0].pixelX, 77);   // new vertices keep the slot's other fields
    EXPECT_EQ(out.vertices[3].pixelX, 77);
    EXPECT_FLOAT_EQ(source.clipDistances[0], -2.0f);
    EXPECT_FLOAT_EQ(source.clipDistances[2], 2.0f);
}

}  // namespace
