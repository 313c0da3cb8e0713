#include <gtest/gtest.h>

#include <cstring>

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

// Element positions for lights placed by hand, with the identity view (P = position with y negated).
// The expected bits were worked out apart from this program: L' = depth * P / P.z and
// d = (L' - C) * 0.33333334f in double, each element rounded to single once when stored.
// On the axis with the defaults: d.z = 250 * 0.33333334f = 83.33333581..., so
// E1.z = 750 + 2 d.z = 916.66667163... -> 916.666687 (0x44652aab) and E6.z = 500 exactly.
// Rounding L' or d to single first moves E1, E2, E4, E5 or E6 of the other cases by one ulp.
TEST_F(FlareFixture, ElementPositionsExactBits)
{
    struct Case {
        const char* what;
        Vec3 position, towards;
        float scale;   // 0: the scenes' flare with its depth test
        float depth, centreFactor;
        uint32_t bits[7][3];
    };
    const Case cases[] = {
        {"on the view axis", {0, 0, 400}, {0, 0, -1}, 0, 1000, 0.75f,
         {{0x00000000, 0x80000000, 0x447a0000},   // P.y is -0: the negated zero
          {0x00000000, 0x00000000, 0x44652aab},
          {0x00000000, 0x00000000, 0x44505555},
          {0x00000000, 0x00000000, 0x443b8000},
          {0x00000000, 0x00000000, 0x4426aaab},
          {0x00000000, 0x00000000, 0x4411d555},
          {0x00000000, 0x00000000, 0x43fa0000}}},
        {"off the axis", {-173, -61, 333}, {0, 0, -1}, 0, 1000, 0.75f,
         {{0xc401e140, 0x43372ee5, 0x447a0000},
          {0xc3ad2c55, 0x42f43e87, 0x44652aab},
          {0xc32d2c55, 0x42743e87, 0x44505555},
          {0x00000000, 0x00000000, 0x443b8000},
          {0x432d2c55, 0xc2743e87, 0x4426aaab},
          {0x43ad2c55, 0xc2f43e87, 0x4411d555},
          {0x4401e140, 0xc3372ee5, 0x43fa0000}}},
        // D.z = -0.2588, just inside the 105 degree cone (cos = -0.258819)
        {"near the cone limit, scale 0.3", {37, -13, 97}, {0.96593f, 0, 0.2588f}, 0.3f, 1000, 0.75f,
         {{0x43beb8be, 0x43060547, 0x447a0000},
          {0x437e4ba9, 0x42b2b1b5, 0x44652aab},
          {0x42fe4ba9, 0x4232b1b5, 0x44505555},
          {0x00000000, 0x00000000, 0x443b8000},
          {0xc2fe4ba9, 0xc232b1b5, 0x4426aaab},
          {0xc37e4ba9, 0xc2b2b1b5, 0x4411d555},
          {0xc3beb8be, 0xc3060548, 0x43fa0000}}},
        {"off the axis, scale 0.2", {-431, -211, 700}, {0, 0, -1}, 0.2f, 1000, 0.75f,
         {{0xc419edb7, 0x4396b6db, 0x447a0000},
          {0xc3cd3cf4, 0x4348f3d0, 0x44652aab},
          {0xc34d3cf4, 0x42c8f3d0, 0x44505555},
          {0x00000000, 0x00000000, 0x443b8000},
          {0x434d3cf4, 0xc2c8f3d0, 0x4426aaab},
          {0x43cd3cf4, 0xc348f3d0, 0x4411d555},
          {0x4419edb7, 0xc396b6dc, 0x43fa0000}}},
        // C.z = 0.6f * 640 = 384; E6.z = 384 - 3 * 256 * 0.33333334f = 127.99999237 (0x42ffffff)
        {"depth 640, centre factor 0.6, scale 0.3", {211, -97, 450}, {0.1f, 0, -1}, 0.3f, 640, 0.6f,
         {{0x43960b61, 0x4309f49f, 0x44200000},
          {0x43480f2c, 0x42b7f0d5, 0x440aaaab},
          {0x42c80f2c, 0x4237f0d5, 0x43eaaaab},
          {0x00000000, 0x00000000, 0x43c00000},
          {0xc2c80f2c, 0xc237f0d5, 0x43955555},
          {0xc3480f2c, 0xc2b7f0d5, 0x43555555},
          {0xc3960b61, 0xc309f4a0, 0x42ffffff}}},
    };
    for (const Case& c : cases) {
        settings.flareDepth = c.depth;
        settings.lensCentreFactor = c.centreFactor;
        Place(c.position, c.towards);
        const uint64_t before = counters.value[CountLensFlares];
        if (c.scale == 0)
            DrawLensFlare(view, &light);
        else
            DrawLensFlareScaled(view, &light, c.scale);
        ASSERT_EQ(counters.value[CountLensFlares] - before, 1u) << c.what;
        const Vec3* e = LensFlareElements();
        for (int i = 0; i < 7; i++) {
            const float got[3] = {e[i].x, e[i].y, e[i].z};
            for (int k = 0; k < 3; k++) {
                uint32_t bits;
                std::memcpy(&bits, &got[k], 4);
                EXPECT_EQ(bits, c.bits[i][k]) << c.what << ": element " << i << " coordinate " << k;
            }
        }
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
