// Shadow receiver spans: which light-map texels each pixel reads, on the
// affine (small) and the perspective path, for span lengths around the
// 16-pixel runs. The map's value tells its texel's column and row, and the
// frame's bytes are 128, so each modulated byte equals the intensity read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "render/shadow.h"
#include "tests/effects_fixture.h"

namespace {

constexpr uint32_t grey = 0x80808080u;

uint8_t MapValue(int column, int row) { return (uint8_t)(3 * column + 5 * row); }

// The filtered read, from the 16.16 map coordinates.
uint32_t Intensity(int64_t u, int64_t v)
{
    const int c = (int)((u >> 16) & 255), r = (int)((v >> 16) & 255);
    const int64_t fu = (u & 0xFFFF) >> 1, fv = (v & 0xFFFF) >> 1, gu = 32767 - fu, gv = 32767 - fv;
    const int64_t sum = MapValue(c, r) * ((gu * gv) >> 16) + MapValue(c + 1, r) * ((fu * gv) >> 16) +
                        MapValue(c, r + 1) * ((gu * fv) >> 16) + MapValue(c + 1, r + 1) * ((fu * fv) >> 16);
    return (uint32_t)(sum >> 14);
}

struct Receiver {
    TestFrame testFrame;
    std::vector<uint8_t> map = std::vector<uint8_t>(shadowMapBytes, 128);
    SpotLight light{};

    Receiver()
    {
        settings.spotPatternValue = 165;
        settings.spotLitMarker = 0xA5A5A5A5;
        for (int r = 0; r < 256; r++)
            for (int c = 0; c < 256; c++) map[r * 256 + c] = MapValue(c, r);
        for (int i = 0; i < frame.frameWidth * frame.frameHeight; i++) frame.frameBuffer[i] = grey;
    }

    // A screen rectangle n pixels wide from column x0, rows y0 .. y0 + 4; left
    // and right vertices carry the given light positions and map coordinates.
    void Draw(int x0, int n, Vec3 lightLeft, Vec3 lightRight, float uLeft, float uRight, float v)
    {
        const int y0 = 100;
        RasterPolygon p{};
        p.vertexCount = 4;
        const struct { int x, y; bool right; } corners[] = {{x0, y0, false}, {x0, y0 + 4, false},
                                                            {x0 + n, y0 + 4, true}, {x0 + n, y0, true}};
        for (int i = 0; i < 4; i++) {
            Vertex& w = p.vertices[i];
            w.screenX = (float)corners[i].x * 65536.0f;
            w.screenY = (float)corners[i].y;
            w.pixelX = corners[i].x;
            w.pixelY = corners[i].y;
            w.viewPosition = {0, 0, 1};
            w.lightPosition = corners[i].right ? lightRight : lightLeft;
            w.u = corners[i].right ? uRight : uLeft;
            w.v = v;
        }
        p.texture = map.data();
        DrawReceiverPolygon(&p, &light);
    }
    uint32_t Pixel(int x, int y) { return frame.frameBuffer[y * frame.frameWidth + x]; }
};

uint32_t Bytes(uint32_t i) { return i * 0x01010101u; }

// Affine path: the map coordinates are scaled to 16.16 and stepped by one
// gradient across the span, whatever its length.
TEST(ReceiverSpans, AffineReadsTheLightMapAt16Point16)
{
    for (int n : {5, 16, 17, 19, 35}) {
        settings.perspectiveThreshold = 1000.0f;
        Receiver r;
        // u from 20.5 by 0.75 a pixel, v 100.25: u = 1343488 + 49152 i, v = 6569984
        r.Draw(200, n, {0, 0, 1}, {0, 0, 1}, 20.5f, 20.5f + 0.75f * n, 100.25f);
        for (int i = -1; i <= n; i++) {
            const int x = 200 + i;
            const uint32_t want = (i < 0 || i == n) ? grey : Bytes(Intensity(1343488 + 49152 * i, 6569984));
            EXPECT_EQ(r.Pixel(x, 102), want) << "n " << n << " pixel " << i;
        }
    }
}

// Perspective path: exact projective coordinates at the span start and at
// end points 16 pixels apart (4 ahead for spans up to 6 pixels), stepped by
// (end - start) >> 4 (>> 2); the last 3 to 18 pixels keep the last steps.
// Light x runs from -2 by 0.25 a pixel and light z from 1 by 1/16, lightScale
// 32: u = 32 x / z + 128 texels, a curve, so each run's steps differ.
std::vector<int64_t> WantU(int n)
{
    auto at = [](int i) {
        const double x = -2 + 0.25 * i, z = 1 + 0.0625 * i;
        const double f = 65536.0, w = z * 65536.0;
        const double g = 32.0 * 4294967296.0 / (f * w), h = g * f;
        return (int64_t)std::llround(h * x + 8388608.0);
    };
    std::vector<int64_t> u;
    if (n <= 6) {
        const int64_t s = at(0), step = (at(4) - s) >> 2;
        for (int i = 0; i < n; i++) u.push_back(s + i * step);
        return u;
    }
    int start = 0, remaining = n;
    for (;;) {
        const int64_t s = at(start), step = (at(start + 16) - s) >> 4;
        const int run = remaining >= 19 ? 16 : remaining;
        for (int i = 0; i < run; i++) u.push_back(s + i * step);
        if (remaining < 19) return u;
        start += 16;
        remaining -= 16;
    }
}

TEST(ReceiverSpans, PerspectiveRunsAndTheLastPixels)
{
    for (int n : {5, 6, 7, 16, 17, 18, 19, 34, 35}) {
        settings.perspectiveThreshold = 0.0f;
        Receiver r;
        r.light.lightScale = 32.0f;
        r.Draw(100, n, {-2, 0, 1}, {-2 + 0.25f * n, 0, 1 + 0.0625f * n}, 0, 0, 0);
        const std::vector<int64_t> u = WantU(n);
        ASSERT_EQ((int)u.size(), n);
        for (int i = -1; i <= n; i++) {
            const uint32_t want = (i < 0 || i == n) ? grey : Bytes(Intensity(u[i], 128 << 16));
            EXPECT_EQ(r.Pixel(100 + i, 102), want) << "n " << n << " pixel " << i;
        }
    }
}

}  // namespace
