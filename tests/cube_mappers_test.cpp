// Cube face mappers on one-row-per-scan-line rectangles: perspective points
// every 16 pixels, the last 3 to 18 pixels on the last run's slope, the 256
// variants' clamp against the 512 variants' wrap, the bilinear blend, at every
// vector level; and the fill of missing pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>
#include <vector>

#include "app/demo.h"
#include "core/log.h"
#include "effects/cube.h"
#include "effects_fixture.h"
#include "tests/simd_levels.h"

namespace {

// Texel of column c, row r: tells where it came from.
uint32_t PictureTexel(int c, int r) { return (uint32_t)(c & 255) | (uint32_t)(r & 255) << 8 | (uint32_t)((c >> 8) * 16 + (r >> 8)) << 16; }

// Left vertices at column 100, the right ones n pixels further; rows 50 to 54.
// z runs from 300 on the left to 300 + 20 n on the right, u from uLeft to
// uRight, v is 0.5 throughout.
RasterPolygon Rectangle(int n, float uLeft, float uRight)
{
    // Corners go left top, left bottom, right bottom, right top. screenX is 16.16 fixed point,
    // while pixelX and pixelY hold whole pixels.
    RasterPolygon p{};
    p.vertexCount = 4;
    const struct { int x, y; bool right; } corners[] = {{100, 50, false}, {100, 54, false}, {100 + n, 54, true},
                                                        {100 + n, 50, true}};
    for (int i = 0; i < 4; i++) {
        Vertex& v = p.vertices[i];
        v.screenX = (float)corners[i].x * 65536.0f;
        v.screenY = (float)corners[i].y;
        v.pixelX = corners[i].x;
        v.pixelY = corners[i].y;
        // Only z differs between the edges, so the perspective correction changes across the row.
        v.viewPosition = {0, 0, corners[i].right ? 300.0f + 20.0f * n : 300.0f};
        v.u = corners[i].right ? uRight : uLeft;
        v.v = 0.5f;
    }
    return p;
}

// The mapper's 16.16 texel coordinates along one row, by the segment rules.
std::vector<std::pair<int32_t, int32_t>> Coordinates(int n, float uLeft, float uRight, double s)
{
    // w = 1/z at each edge. u and v are premultiplied by w and by s, the texture scale, and these
    // three quantities are stepped linearly along the row.
    const float wl = (float)(1.0 / 300.0), wr = (float)(1.0 / (300.0 + 20.0 * n));
    const float ul = (float)(uLeft * (double)wl * s), ur = (float)(uRight * (double)wr * s);
    const float vl = (float)(0.5 * (double)wl * s), vr = (float)(0.5 * (double)wr * s);
    // 16-pixel gradients: 16 (right - left) / n
    const float gu = (float)(16.0 * ((double)ur - ul) / n), gv = (float)(16.0 * ((double)vr - vl) / n),
                gw = (float)(16.0 * ((double)wr - wl) / n);
    float u = ul, v = vl, w = wl;
    // Dividing 65536 by w turns u times w back into u, in 16.16 fixed point.
    double z = 65536.0 / w;
    int32_t u0 = (int32_t)std::nearbyint(u * z), v0 = (int32_t)std::nearbyint(v * z);
    auto advance = [&] {
        u = (float)((double)u + gu);
        v = (float)((double)v + gv);
        w = (float)((double)w + gw);
        // When w reaches zero, the previous z is kept.
        if (w != 0) z = 65536.0 / w;
    };
    // u, v and w now lie 16 pixels on, at the end point of the first run.
    advance();
    std::vector<std::pair<int32_t, int32_t>> out;
    int left = n;
    while (left > 0) {
        const int32_t u1 = (int32_t)std::nearbyint(u * z), v1 = (int32_t)std::nearbyint(v * z);
        int run;
        // Full 16-pixel runs are taken while at least 19 pixels remain, so the last run has 3 to
        // 18 pixels, still on the slope to the point 16 pixels on. For example, n = 35 gives runs
        // of 16, 16 and 3, while n = 18 gives a single run of 18.
        if (left >= 19) {
            run = 16;
            left -= 16;
            advance();
        } else {
            run = left;
            left = 0;
        }
        // The arithmetic shift divides the 16-pixel difference by 16, rounding toward minus
        // infinity.
        const int32_t du = (u1 - u0) >> 4, dv = (v1 - v0) >> 4;
        for (int i = 0; i < run; i++) out.push_back({u0 + i * du, v0 + i * dv});
        u0 = u1;
        v0 = v1;
    }
    return out;
}

// Takes the integer part of a 16.16 coordinate as signed 16 bits, clamped to the 256 picture's
// range 0 to 255.
int Clamp(int32_t c) { return std::clamp((int)(int16_t)(c >> 16), 0, 255); }

uint32_t Blend(const std::vector<uint32_t>& t, int index, int width, int32_t u, int32_t v)
{
    // Fractions are cut to 15 bits, so the four weights (products shifted right by 16) sum to
    // about 2^14. Shifting each channel sum right by 14 then brings it back to a byte. Only the
    // low three bytes are blended, and the top byte of the result is 0.
    const uint32_t fu = ((uint32_t)u & 0xFFFF) >> 1, fv = ((uint32_t)v & 0xFFFF) >> 1, gu = 32767 - fu, gv = 32767 - fv;
    const uint32_t w[4] = {gu * gv >> 16, fu * gv >> 16, gu * fv >> 16, fu * fv >> 16};
    const uint32_t texel[4] = {t[index], t[index + 1], t[index + width], t[index + width + 1]};
    uint32_t out = 0;
    for (int b = 0; b < 3; b++) {
        uint32_t sum = 0;
        for (int k = 0; k < 4; k++) sum += ((texel[k] >> (8 * b)) & 255) * w[k];
        out |= ((sum >> 14) & 255) << (8 * b);
    }
    return out;
}

TEST(CubeMappers, RunsClampWrapAndBlend)
{
    TestFrame tf;
    // Each picture carries two spare rows after its last, so filtered reads one row down and one
    // column right stay inside the vector.
    std::vector<uint32_t> p256(256 * 256 + 512), p512(512 * 512 + 1024);
    for (int r = 0; r < 256; r++)
        for (int c = 0; c < 256; c++) p256[r * 256 + c] = PictureTexel(c, r);
    for (int r = 0; r < 512; r++)
        for (int c = 0; c < 512; c++) p512[r * 512 + c] = PictureTexel(c, r);
    struct Case { int n; float uLeft, uRight; };
    const Case cases[] = {{5, 0.1f, 0.9f}, {16, 0.1f, 0.9f}, {17, 0.1f, 0.9f}, {18, 0.1f, 0.9f}, {19, 0.1f, 0.9f},
                          {35, 0.1f, 0.9f}, {40, -0.01f, 0.5f}, {40, 0.5f, 1.01f}};
    // Every case runs at each SIMD level, selected by UseSimdLevel for the loop body.
    for (SimdLevel level : SimdLevels())
    for (const Case& c : cases) {
        UseSimdLevel use(level);
        for (int variant = 0; variant < 4; variant++) {
            // Variants 0 and 1 use the 512 picture and variants 2 and 3 the 256 one; odd variants
            // filter.
            const bool big = variant < 2, filtered = variant & 1;
            // The sentinel fill shows which pixels the mapper wrote.
            std::fill(tf.block.begin(), tf.block.begin() + 500 * 300, 0xEEEEEEEEu);
            RasterPolygon p = Rectangle(c.n, c.uLeft, c.uRight);
            p.texture = big ? p512.data() : p256.data();
            if (variant == 0) DrawCubeFace512(&p, frame.frameBuffer);
            if (variant == 1) DrawCubeFace512Filtered(&p, frame.frameBuffer);
            if (variant == 2) DrawCubeFace256(&p, frame.frameBuffer);
            if (variant == 3) DrawCubeFace256Filtered(&p, frame.frameBuffer);
            // The 512 mappers scale by 511, the 256 ones by 255.
            const auto uv = Coordinates(c.n, c.uLeft, c.uRight, big ? 511 : 255);
            ASSERT_EQ((int)uv.size(), c.n);
            for (int i = 0; i < c.n; i++) {
                const auto [u, v] = uv[i];
                int index;
                // The 512 variants wrap with & 511, while the 256 ones clamp. So the cases with u
                // from -0.01 or up to 1.01 land on column 0 or 255.
                if (big) index = ((u >> 16) & 511) + ((v >> 16) & 511) * 512;
                else index = Clamp(u) + Clamp(v) * 256;
                const auto& t = big ? p512 : p256;
                const uint32_t want = filtered ? Blend(t, index, big ? 512 : 256, u, v) : t[index];
                // Row 51 lies inside the rectangle's rows 50 to 54.
                EXPECT_EQ(tf.at(100 + i, 51), want)
                    << SimdLevelName(level) << " variant " << variant << " n " << c.n << " pixel " << i;
            }
            // The span covers exactly columns 100 to 99 + n, so the pixels on either side keep the
            // sentinel.
            EXPECT_EQ(tf.at(100 + c.n, 51), 0xEEEEEEEEu);
            EXPECT_EQ(tf.at(99, 51), 0xEEEEEEEEu);
        }
    }
}

// Pictures that cannot be loaded: faces 0 to 3 green, 4 and 5 black.
TEST(CubeMappers, MissingPicturesFill)
{
    // An empty temporary working directory means the pictures named cube cannot be loaded.
    char dir[] = "/tmp/qb_cubeXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    InitLog();
    // Keeps log output off stderr.
    logState.mirrorToStderr = 0;
    for (int size : {256, 512}) {
        CubeSet set{};
        set.cubeEnabled = 1;
        SetUpCubeSet(&set, "cube", size);
        // All six faces exist even though no picture loaded.
        ASSERT_EQ(set.cubeFaceCount, 6);
        for (int f = 0; f < 6; f++) {
            const Texel* t = (const Texel*)set.cubeFaces[f].texture;
            ASSERT_NE(t, nullptr);
            const uint32_t want = f < 4 ? 0x0000FF00u : 0u;
            // Samples the first two texels, one near the middle and the last.
            for (int i : {0, 1, size * size / 2 + 7, size * size - 1}) EXPECT_EQ(t[i], want) << size << " face " << f;
        }
    }
    // The working directory is restored before the temporary one is removed.
    ASSERT_EQ(chdir(previous), 0);
    rmdir(dir);
}

}  // namespace
