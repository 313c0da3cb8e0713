#include <gtest/gtest.h>

#include "core/counters.h"
#include "core/math.h"
#include "effects/flare.h"
#include "effects_fixture.h"

namespace {

struct FlareFixture : ::testing::Test {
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
        if (!loaded) {   // no archive here: the images stay red and black, as when they are missing
            SetUpLensFlare();
            SetUpSpotFlare();
            loaded = true;
        }
    }
    // The light at `position` facing along `towards` (target = position + towards).
    void Place(Vec3 position, Vec3 towards)
    {
        light.position = position;
        light.target = {position.x + towards.x, position.y + towards.y, position.z + towards.z};
    }
};

TEST_F(FlareFixture, ElementsStackOnTheViewAxis)
{
    // View space has y negated; a light on the axis facing the eye.
    Place({0, 0, 400}, {0, 0, -1});
    DrawLensFlareScaled(view, &light, 1.0f);
    const Vec3* e = LensFlareElements();
    const float depths[7] = {1000.0f, 916.6667f, 833.3333f, 750.0f, 666.6667f, 583.3333f, 500.0f};
    for (int i = 0; i < 7; i++) {
        EXPECT_NEAR(e[i].z, depths[i], 0.01f) << i;
        EXPECT_EQ(e[i].x, 0.0f);
        EXPECT_EQ(e[i].y, 0.0f);
    }
}

TEST(AdditiveSprite, SaturatesOverWhiteAndShowsImageOverBlack)
{
    TestFrame tf(64, 64);
    std::vector<Texel> image(65536 + 257, 0x00402010);
    for (uint32_t background : {0u, 0xFFFFFFFFu}) {
        std::fill_n(frame.frameBuffer, 64 * 64, background);
        RasterPolygon poly{};
        poly.vertexCount = 4;
        poly.texture = image.data();
        const float xy[4][2] = {{10, 10}, {10, 50}, {50, 50}, {50, 10}};   // counter-clockwise on screen
        for (int i = 0; i < 4; i++) {
            Vertex& v = poly.vertices[i];
            v.screenX = xy[i][0] * 65536.0f;
            v.screenY = xy[i][1];
            v.pixelX = (int)xy[i][0];
            v.pixelY = (int)xy[i][1];
            v.u = xy[i][0] / 64.0f;
            v.v = xy[i][1] / 64.0f;
        }
        DrawAdditiveSprite(&poly);
        const uint32_t want = background ? 0xFFFFFFFFu : 0x00402010u;
        EXPECT_EQ(tf.at(30, 30), want);
        EXPECT_EQ(tf.at(5, 5), background);
    }
}

TEST_F(FlareFixture, LightTestCases)
{
    struct Case { const char* what; Vec3 position; Vec3 towards; bool drawn; };
    const float half = 250.0f;   // with 90 degrees, x = z lands on the frame edge
    const Case cases[] = {
        {"facing the eye", {0, 0, 500}, {0, 0, -1}, true},
        {"behind the viewer", {0, 0, -500}, {0, 0, 1}, false},
        {"facing away, D.z = -1", {0, 0, 500}, {0, 0, 1}, false},
        {"D.z = -0.25 is inside the 105 degree cone", {0, 0, 500}, {0.9682458f, 0, 0.25f}, true},
        {"on the left frame border (sx = 0)", {-half * 2, 0, 500}, {0, 0, -1}, false},
    };
    for (const Case& c : cases) {
        Place(c.position, c.towards);
        const uint64_t before = counters.value[CountSpotFlares];
        DrawSpotFlare(view, &light);
        EXPECT_EQ(counters.value[CountSpotFlares] - before, c.drawn ? 1u : 0u) << c.what;
    }
}

}  // namespace
