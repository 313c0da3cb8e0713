// The spot flare's placement: with a white picture it is an octagon of radius
// 30 at depth 1000, centred on the light's screen position.
#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

#include "app/demo.h"
#include "core/counters.h"
#include "effects/flare.h"
#include "effects_fixture.h"
#include "tests/jpeg_fixture.h"
#include "tests/zip_fixture.h"

namespace {

TEST(SpotFlare, CentredOnTheLightsScreenPosition)
{
    char dir[] = "/tmp/qb_spotXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    ApplyDefaultSettings();
    InitLog();
    logState.mirrorToStderr = 0;
    std::vector<uint8_t> white(256 * 256 * 3, 255);
    ASSERT_TRUE(WriteZip("demo.zip", {{"maps/lens/flare00.jpg", EncodeJpeg(white, 256, 256, 3)}}));
    SetUpSpotFlare();
    ASSERT_EQ(chdir(previous), 0);

    TestFrame tf;
    SetTestProjection(90.0f);      // focal length 250
    Matrix34 view;
    MatrixIdentity(view);
    // In view space (y negated) the light is at (100, -50, 500): screen
    // (250 + 250 x 100 / 500, 150 - 250 x 50 / 500) = (300, 125). The octagon
    // of radius 30 at depth 1000 spans 250 x 30 / 1000 = 7.5 pixels.
    struct Case { Vec3 position; double x, y; };
    const Case cases[] = {{{100, 50, 500}, 300, 125}, {{-200, -100, 1000}, 200, 175}};
    for (const Case& c : cases) {
        std::fill(tf.block.begin(), tf.block.begin() + 500 * 300, 0u);
        SpotLight light{};
        light.position = c.position;
        light.target = {c.position.x, c.position.y, c.position.z - 1};
        DrawSpotFlare(view, &light);
        double sx = 0, sy = 0;
        int n = 0, minX = 500, maxX = -1;
        for (int y = 0; y < 300; y++)
            for (int x = 0; x < 500; x++)
                if (tf.at(x, y) & 0xFFFFFF) {
                    sx += x + 0.5;
                    sy += y + 1.0;      // scan line y + 1 lands on row y
                    n++;
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                }
        ASSERT_GT(n, 100) << c.x;
        EXPECT_NEAR(sx / n, c.x, 1.0) << c.x;
        EXPECT_NEAR(sy / n, c.y, 1.0) << c.x;
        EXPECT_NEAR(maxX - minX + 1, 15, 1.5) << c.x;
        // the octagon's area: the square (2r)^2 less four corners of legs (1 - 0.414) r
        const double r = 7.5, corner = (1 - 0.414) * r;
        EXPECT_NEAR(n, 4 * r * r - 2 * corner * corner, 12) << c.x;     // 186.4
    }
    remove((std::string(dir) + "/demo.zip").c_str());
    rmdir(dir);
}

}  // namespace
