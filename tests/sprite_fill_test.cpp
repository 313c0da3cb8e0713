// The additive sprite filler's own rules: edge x and gradients rounded, the
// gradient factor 65536 / D, no sub-pixel start, texel coordinates wrapping
// every 256 texels, bytes added with saturation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/flare.h"
#include "effects_fixture.h"

namespace {

uint32_t PatternTexel(int c, int r) { return (uint32_t)c | (uint32_t)r << 8 | 0x01000000u; }

// Rectangle from x = xl to xr (16.16 values held in floats), scan lines 10 to
// 50; u from 0 on the left to uRight on the right, v from 0.2 at the top to 0.6
// at the bottom. Vertex order: top left, bottom left, bottom right, top right.
TEST(SpriteFill, RoundedEdgesAndGradientNoSubPixelStartWrap)
{
    TestFrame tf;
    std::vector<Texel> image(65536 + 257, 0);
    for (int r = 0; r < 256; r++)
        for (int c = 0; c < 256; c++) image[r * 256 + c] = PatternTexel(c, r);
    const float xl = 1376255.625f;      // 20.99999 pixels: rounds to 21, truncates to 20
    const float xr = 60.5f * 65536.0f;
    const float uRight = 100.0f;        // wraps many times across the span
    RasterPolygon poly{};
    poly.vertexCount = 4;
    poly.texture = image.data();
    const struct { float x, y, u, v; } corners[4] = {{xl, 10, 0, 0.2f}, {xl, 50, 0, 0.6f}, {xr, 50, uRight, 0.6f},
                                                     {xr, 10, uRight, 0.2f}};
    for (int i = 0; i < 4; i++) {
        Vertex& v = poly.vertices[i];
        v.screenX = corners[i].x;
        v.screenY = corners[i].y;
        v.pixelX = (int)(corners[i].x / 65536.0f);
        v.pixelY = (int)corners[i].y;
        v.u = corners[i].u;
        v.v = corners[i].v;
    }
    std::fill(tf.block.begin(), tf.block.begin() + 500 * 300, 0u);
    DrawAdditiveSprite(&poly);

    // Reference: u and v scaled by 16711680; gradients from vertices 0, 1, 2.
    const double su[3] = {0.0, 0.0, (double)(float)(uRight * 16711680.0)};
    const double sx[3] = {xl, xl, xr}, sy[3] = {10, 50, 50};
    const double d = (sx[0] - sx[2]) * (sy[1] - sy[2]) - (sx[1] - sx[2]) * (sy[0] - sy[2]);
    const int64_t dudx = std::llround(65536.0 / d * ((su[0] - su[2]) * (sy[1] - sy[2]) - (su[1] - su[2]) * (sy[0] - sy[2])));
    const double vTop = (double)(float)(0.2 * 16711680.0), vBottom = (double)(float)(0.6 * 16711680.0);
    const int64_t vStep = std::llround((vBottom - vTop) / 40.0);
    const int xs = 21, xe = 60;          // round(xl) >> 16, round(xr) >> 16
    int checked = 0;
    for (int j = 0; j < 40; j++) {
        const int row = 9 + j;          // scan line 10 is frame row 9
        const uint32_t v = (uint32_t)(std::llround(vTop) + j * vStep);
        EXPECT_EQ(tf.at(xs - 1, row), 0u) << row;
        EXPECT_EQ(tf.at(xe, row), 0u) << row;
        for (int i = 0; i < xe - xs; i++) {
            const uint32_t u = (uint32_t)(i * dudx);   // the first pixel takes the edge's u, 0
            const uint32_t want = PatternTexel((u >> 16) & 255, (v >> 16) & 255);
            EXPECT_EQ(tf.at(xs + i, row), want) << "row " << row << " pixel " << i;
            checked++;
        }
    }
    EXPECT_EQ(checked, 40 * 39);
    EXPECT_EQ(tf.at(30, 49), 0u);       // scan line 50 is the bottom: not drawn
}

}  // namespace
