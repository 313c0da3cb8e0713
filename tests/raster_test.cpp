// Polygon fillers: hand-computed polygons, the edge cases of the pixel modes
// and the scan converter, and the SSE2 loops against the plain ones.
#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "app/demo.h"
#include "core/counters.h"
#include "core/workers.h"
#include "render/raster.h"
#include "render/rasterscan.h"

namespace {

constexpr int width = 500, height = 300;
constexpr uint32_t emptyDepth = 0xFFFFFFFF;

// Texel at column c, row r of image `image`: every byte tells where it came from.
uint32_t PatternTexel(int c, int r, int image = 0)
{
    return (uint32_t)c | ((uint32_t)r << 8) | ((uint32_t)((c * 7 + r * 3 + image * 101) & 255) << 16);
}

Vertex MakeVertex(double x, double y, float z, float u = 0, float v = 0)
{
    Vertex vertex = {};
    vertex.screenX = (float)(x * 65536.0);
    vertex.screenY = (float)y;
    vertex.pixelX = (int32_t)x;
    vertex.pixelY = (int32_t)std::ceil((float)y);
    vertex.viewPosition.z = z;
    vertex.u = u;
    vertex.v = v;
    return vertex;
}

RasterPolygon MakePolygon(std::initializer_list<Vertex> vertices, uint32_t flags = 0)
{
    RasterPolygon polygon = {};
    for (const Vertex& v : vertices) polygon.vertices[polygon.vertexCount++] = v;
    polygon.polyFlags = flags;
    return polygon;
}

struct RasterTest : ::testing::Test {
    std::vector<uint32_t> block;
    std::vector<uint32_t> texture, envTexture;
    const SimdLevel savedLevel = simdLevel;

    void SetUp() override
    {
        block.assign(depthPlaneOffset / 4 + width * height, 0);
        frame.frameBuffer = block.data();
        frame.frameWidth = width;
        frame.frameHeight = height;
        frame.frameStride = width * 4;
        std::fill(block.begin() + depthPlaneOffset / 4, block.end(), emptyDepth);
        settings.perspectiveThreshold = 25.0f;
        reciprocalTable[0] = 0;
        for (int n = 1; n < 128; n++) reciprocalTable[n] = 1.0f / (float)n;
        // two images back to back plus the spare texels the filtered mode reads
        texture.assign(2 * 65536 + 257, 0);
        envTexture.assign(65536 + 257, 0);
        for (int image = 0; image < 2; image++)
            for (int r = 0; r < 256; r++)
                for (int c = 0; c < 256; c++) texture[image * 65536 + r * 256 + c] = PatternTexel(c, r, image);
        for (int r = 0; r < 256; r++)
            for (int c = 0; c < 256; c++) envTexture[r * 256 + c] = (uint32_t)(((c + r) & 127) * 0x010101);
    }
    void TearDown() override { SetSimdLevel(savedLevel); }

    uint32_t& Pixel(int x, int y) { return block[y * width + x]; }
    uint32_t& Depth(int x, int y) { return block[depthPlaneOffset / 4 + y * width + x]; }

    int DrawnPixels()
    {
        int n = 0;
        for (int i = 0; i < width * height; i++) n += block[depthPlaneOffset / 4 + i] != emptyDepth;
        return n;
    }
};

// The 4 x 4 square: columns 10..13, rows 9..12 (samples at y = 10..13).
// u: 0 on the left, 1/64 (3.98 texels) on the right, so du/dx = 65280;
// v: 0 at the top, 1/64 at the bottom: per row 65280, start 65280 * 0.5;
// depth: per row 1.5 -> 2, start 16384.75 -> 16385, per column 4096.5 -> 4096
// (a tie, to even), so truncation or rounding ties away from 0 both show.
RasterPolygon AffineSquare()
{
    return MakePolygon({
        MakeVertex(10.5, 9.5, 1.0f, 0.0f, 0.0f),
        MakeVertex(10.5, 13.5, 16390.0f / 16384.0f, 0.0f, 1.0f / 64),
        MakeVertex(14.5, 13.5, 32776.0f / 16384.0f, 1.0f / 64, 1.0f / 64),
        MakeVertex(14.5, 9.5, 2.0f, 1.0f / 64, 0.0f),
    });
}

TEST_F(RasterTest, AffineSquareKnownAnswer)
{
    RasterPolygon polygon = AffineSquare();
    polygon.texture = texture.data();
    DrawTexturedPolygon(&polygon);
    for (int y = 8; y < 14; y++) {
        for (int x = 9; x < 15; x++) {
            const int i = x - 10, j = y - 9;
            if (i < 0 || i > 3 || j < 0 || j > 3) {
                EXPECT_EQ(Depth(x, y), emptyDepth) << x << "," << y;
                EXPECT_EQ(Pixel(x, y), 0u) << x << "," << y;
                continue;
            }
            const uint32_t u = 65280u * i, v = 32640u + 65280u * j;
            EXPECT_EQ(Depth(x, y), 16385u + 2 * j + 4096u * i) << x << "," << y;
            EXPECT_EQ(Pixel(x, y), PatternTexel((int)(u >> 16), (int)(v >> 16))) << x << "," << y;
        }
    }
    EXPECT_EQ(DrawnPixels(), 16);
}

TEST_F(RasterTest, GouraudSquareKnownAnswer)
{
    // red 0 / 100 / 0 on TL / BL / BR: left edge 25 per row, dR/dx = -25 (x 255 in 8.8);
    // the first row starts at 12.5 * 255 = 3187.5 -> 3188 and wraps below 0 to the right.
    // blue 99.89 on the left, 100.89 at BR: starts at 25472, dB/dx = 63.75 -> 64, so the
    // third pixel reaches 25600 (100); truncating the gradient would leave it at 99.
    RasterPolygon polygon = AffineSquare();
    const float red[4] = { 0, 100, 0, 0 }, green[4] = { 0, 32, 32, 0 };
    const float blue[4] = { 99.89f, 99.89f, 100.89f, 50 };
    for (int n = 0; n < 4; n++) {
        polygon.vertices[n].red = red[n];
        polygon.vertices[n].green = green[n];
        polygon.vertices[n].blue = blue[n];
    }
    DrawGouraudPolygon(&polygon);
    const uint8_t expectRed[4][4] = {
        { 12, 243, 218, 193 }, { 37, 12, 243, 218 }, { 62, 37, 12, 243 }, { 87, 62, 37, 12 } };
    const uint8_t expectGreen[4] = { 3, 11, 19, 27 };
    const uint8_t expectBlue[4] = { 99, 99, 100, 100 };
    for (int j = 0; j < 4; j++) {
        for (int i = 0; i < 4; i++) {
            const uint32_t pixel = Pixel(10 + i, 9 + j);
            EXPECT_EQ(pixel & 0xFFFFFF,
                      expectBlue[i] | (uint32_t)expectGreen[j] << 8 | (uint32_t)expectRed[j][i] << 16)
                << i << "," << j;
            EXPECT_EQ(Depth(10 + i, 9 + j), 16385u + 2 * j + 4096u * i);
        }
    }
    EXPECT_EQ(DrawnPixels(), 16);
}

// One-row rectangle from x = 10.25 to `right`, z 1 on the left and rightZ on
// the right, u 0 to 1, v 0.5; the threshold is lowered so that it is perspective.
RasterPolygon PerspectiveRow(double right, float rightZ)
{
    return MakePolygon({
        MakeVertex(10.25, 9.5, 1.0f, 0.0f, 0.5f),
        MakeVertex(10.25, 10.5, 1.0f, 0.0f, 0.5f),
        MakeVertex(right, 10.5, rightZ, 1.0f, 0.5f),
        MakeVertex(right, 9.5, rightZ, 1.0f, 0.5f),
    });
}

// Values worked out from the segment formulas: a 16-pixel span is one whole
// segment (steps (end - start) >> 4, which differs here from rounding); 17 is a whole one plus one pixel at the first segment's end; 20
// has a partial segment of 4 from an end taken with 65535 and stepped with
// reciprocalTable[4] (with 65536 pixel 17 would read column 214, not 213).
struct PerspectiveRowCase {
    double right;
    float rightZ;
    std::vector<uint32_t> u, depth;
    std::vector<uint32_t> v;     // empty: all 8355840
};

TEST_F(RasterTest, PerspectiveSegmentsKnownAnswer)
{
    const PerspectiveRowCase cases[] = {
        { 26.25, 1.9f,
          { 0, 1044479, 2088958, 3133437, 4177916, 5222395, 6266874, 7311353, 8355832, 9400311, 10444790,
            11489269, 12533748, 13578227, 14622706, 15667185 },
          { 16384, 17305, 18226, 19147, 20068, 20989, 21910, 22831, 23752, 24673, 25594, 26515, 27436,
            28357, 29278, 30199 },
          {} },
        { 27.25, 2.0f,
          { 0, 928426, 1856852, 2785278, 3713704, 4642130, 5570556, 6498982, 7427408, 8355834, 9284260,
            10212686, 11141112, 12069538, 12997964, 13926390, 14854827 },
          { 16384, 17294, 18204, 19114, 20024, 20934, 21844, 22754, 23664, 24574, 25484, 26394, 27304,
            28214, 29124, 30034, 30948 },
          {} },
        { 30.25, 1.0915f,
          { 0, 820567, 1641134, 2461701, 3282268, 4102835, 4923402, 5743969, 6564536, 7385103, 8205670,
            9026237, 9846804, 10667371, 11487938, 12308505, 13129082, 14024668, 14920254, 15815840 },
          { 16384, 16457, 16530, 16603, 16676, 16749, 16822, 16895, 16968, 17041, 17114, 17187, 17260,
            17333, 17406, 17479, 17562, 17642, 17722, 17802 },
          { 8355840, 8355840, 8355840, 8355840, 8355840, 8355840, 8355840, 8355840, 8355840, 8355840,
            8355840, 8355840, 8355840, 8355840, 8355840, 8355840, 8355840, 8355808, 8355776, 8355744 } },
    };
    settings.perspectiveThreshold = 5.0f;
    for (const PerspectiveRowCase& c : cases) {
        SetUp();
        settings.perspectiveThreshold = 5.0f;
        const uint64_t perspectiveBefore = counters.value[CountPerspectiveFaces];
        RasterPolygon polygon = PerspectiveRow(c.right, c.rightZ);
        polygon.texture = texture.data();
        DrawTexturedPolygon(&polygon);
        EXPECT_EQ(counters.value[CountPerspectiveFaces], perspectiveBefore + 1);
        const int n = (int)c.u.size();
        for (int i = 0; i < n; i++) {
            const uint32_t v = c.v.empty() ? 8355840u : c.v[i];
            EXPECT_EQ(Depth(10 + i, 9), c.depth[i]) << "span " << n << " pixel " << i;
            EXPECT_EQ(Pixel(10 + i, 9), PatternTexel((c.u[i] >> 16) & 255, (v >> 16) & 255))
                << "span " << n << " pixel " << i;
        }
        EXPECT_EQ(DrawnPixels(), n) << "span " << n;
    }
}

// A square of one texel coordinate everywhere, drawn affine.
RasterPolygon FlatSquare(float u, float v, float z, uint32_t flags)
{
    return MakePolygon({
        MakeVertex(100.5, 50.5, z, u, v),
        MakeVertex(100.5, 58.5, z, u, v),
        MakeVertex(108.5, 58.5, z, u, v),
        MakeVertex(108.5, 50.5, z, u, v),
    }, flags);
}

uint32_t Bilinear(const std::vector<uint32_t>& t, uint32_t u, uint32_t v)
{
    int iu = (int16_t)(u >> 16), iv = (int16_t)(v >> 16);
    iu = std::clamp(iu, 0, 255);
    iv = std::clamp(iv, 0, 255);
    const uint32_t i = (uint32_t)(iu + 256 * iv);
    const uint32_t fu = (u & 0xFFFF) >> 1, fv = (v & 0xFFFF) >> 1, gu = 32767 - fu, gv = 32767 - fv;
    const uint32_t w[4] = { gu * gv >> 16, fu * gv >> 16, gu * fv >> 16, fu * fv >> 16 };
    const uint32_t texel[4] = { t[i], t[i + 1], t[i + 256], t[i + 257] };
    uint32_t out = 0;
    for (int b = 0; b < 3; b++) {
        uint32_t sum = 0;
        for (int k = 0; k < 4; k++) sum += ((texel[k] >> (8 * b)) & 255) * w[k];
        out |= ((sum >> 14) & 255) << (8 * b);
    }
    return out;
}

// A coordinate as the affine filler carries it: scaled in the vertex (a float),
// then rounded.
uint32_t Scaled(float t)
{
    return (uint32_t)(int64_t)std::nearbyint((double)(float)((double)t * 16711680.0));
}

TEST_F(RasterTest, PixelModes)
{
    const uint32_t background = 0x00F08021;
    struct Case {
        const char* name;
        float u, v;
        uint32_t flags;
        uint32_t (*expect)(const RasterTest&, uint32_t u, uint32_t v, uint32_t background);
    };
    auto plain = [](const RasterTest& t, uint32_t u, uint32_t v, uint32_t) {
        return t.texture[((u >> 16) & 255) + 256 * ((v >> 16) & 255)];
    };
    auto additive = [](const RasterTest& t, uint32_t u, uint32_t v, uint32_t bg) {
        return AddBytesSaturated(t.texture[((u >> 16) & 255) + 256 * ((v >> 16) & 255)], (bg >> 1) & 0x7F7F7F);
    };
    auto filtered = [](const RasterTest& t, uint32_t u, uint32_t v, uint32_t) { return Bilinear(t.texture, u, v); };
    const Case cases[] = {
        // 1.0 is texel 255; past it the plain and additive modes wrap to 0
        { "plain 1.0", 1.0f, 0.25f, 0, plain },
        { "plain past 1", 1.004f, 0.25f, 0, plain },
        { "plain v past 1", 0.5f, 1.004f, 0, plain },
        { "additive 1.0", 1.0f, 0.25f, FaceAdditive, additive },
        { "additive past 1", 1.004f, 0.25f, FaceAdditive, additive },
        // with both flags the additive mode wins
        { "additive over filtered", 0.3f, 0.6f, FaceAdditive | FaceFiltered, additive },
        // filtered clamps: past 1 stays at column 255 with the next row's first texel to its right
        { "filtered 1.0", 1.0f, 0.25f, FaceFiltered, filtered },
        { "filtered past 1", 1.004f, 0.25f, FaceFiltered, filtered },
        { "filtered past 1 both", 1.004f, 1.004f, FaceFiltered, filtered },
        { "filtered below 0", -0.01f, 0.5f, FaceFiltered, filtered },
        { "filtered inside", 0.3217f, 0.7481f, FaceFiltered, filtered },
    };
    for (const Case& c : cases) {
        SetUp();
        for (int y = 40; y < 70; y++)
            for (int x = 90; x < 120; x++) Pixel(x, y) = background;
        RasterPolygon polygon = FlatSquare(c.u, c.v, 3.0f, c.flags);
        polygon.texture = texture.data();
        DrawTexturedPolygon(&polygon);
        const uint32_t expect = c.expect(*this, Scaled(c.u), Scaled(c.v), background);
        EXPECT_EQ(Pixel(104, 53), expect) << c.name;
        EXPECT_EQ(Pixel(100, 50), expect) << c.name;
        EXPECT_EQ(DrawnPixels(), 64) << c.name;
    }
    // by value: 1.0 is texel 255, past 1 wraps to texel 0 but the filtered mode
    // stays at 255 and blends in the next row's first texel
    struct Extreme {
        float u;
        uint32_t flags;
        uint32_t column;
    };
    const Extreme extremes[] = { { 1.0f, 0, 255 }, { 1.004f, 0, 0 }, { 1.004f, FaceAdditive, 0 } };
    for (const Extreme& e : extremes) {
        SetUp();
        RasterPolygon polygon = FlatSquare(e.u, 0.0f, 3.0f, e.flags);
        polygon.texture = texture.data();
        DrawTexturedPolygon(&polygon);
        EXPECT_EQ(Pixel(101, 51) & 255, e.column) << e.u;
    }
    EXPECT_EQ(Scaled(1.0f) >> 16, 255u);
    EXPECT_EQ(Scaled(1.004f) >> 16, 256u);
    // filtered past 1 on row 10: (255, 10) weighted with (0, 11), both distinct patterns
    SetUp();
    RasterPolygon f = FlatSquare(1.004f, 10.0f / 255.0f, 3.0f, FaceFiltered);
    f.texture = texture.data();
    DrawTexturedPolygon(&f);
    const uint32_t u = Scaled(1.004f), v = Scaled(10.0f / 255.0f);
    const uint32_t fu = (u & 0xFFFF) >> 1, gu = 32767 - fu;
    const uint32_t fv = (v & 0xFFFF) >> 1, gv = 32767 - fv;
    ASSERT_EQ(v >> 16, 10u);
    const uint32_t t00 = PatternTexel(255, 10), t01 = PatternTexel(0, 11);
    const uint32_t t10 = PatternTexel(255, 11), t11 = PatternTexel(0, 12);
    uint32_t expect = 0;
    for (int b = 0; b < 3; b++) {
        const uint32_t sum = ((t00 >> 8 * b) & 255) * (gu * gv >> 16) + ((t01 >> 8 * b) & 255) * (fu * gv >> 16)
                           + ((t10 >> 8 * b) & 255) * (gu * fv >> 16) + ((t11 >> 8 * b) & 255) * (fu * fv >> 16);
        expect |= ((sum >> 14) & 255) << 8 * b;
    }
    EXPECT_EQ(Pixel(101, 51), expect);
}

TEST_F(RasterTest, OtherKindsPixels)
{
    // dual: env + texture saturating, additive adds half the old pixel; lit: texture + colour
    const uint32_t background = 0x00F08021;
    struct Case {
        const char* name;
        int kind;             // 0 dual, 1 lit
        uint32_t flags;
    };
    const Case cases[] = { { "dual", 0, 0 }, { "dual additive", 0, FaceAdditive },
                           { "dual filtered ignored", 0, FaceFiltered }, { "lit", 1, FaceAdditive } };
    for (const Case& c : cases) {
        SetUp();
        for (int y = 40; y < 70; y++)
            for (int x = 90; x < 120; x++) Pixel(x, y) = background;
        RasterPolygon polygon = FlatSquare(0.2f, 0.7f, 3.0f, c.flags);
        for (int n = 0; n < 4; n++) {
            polygon.vertices[n].secondU = 0.9f;
            polygon.vertices[n].secondV = 0.1f;
            polygon.vertices[n].red = 200;
            polygon.vertices[n].green = 10;
            polygon.vertices[n].blue = 250;
        }
        polygon.texture = texture.data();
        polygon.envTexture = envTexture.data();
        const uint32_t u = (uint32_t)std::nearbyint((double)0.2f * 16711680.0);
        const uint32_t v = (uint32_t)std::nearbyint((double)0.7f * 16711680.0);
        const uint32_t su = (uint32_t)std::nearbyint((double)0.9f * 16711680.0);
        const uint32_t sv = (uint32_t)std::nearbyint((double)0.1f * 16711680.0);
        const uint32_t t = texture[((u >> 16) & 255) + 256 * ((v >> 16) & 255)];
        uint32_t expect;
        if (c.kind == 0) {
            DrawDualTexturedPolygon(&polygon);
            expect = AddBytesSaturated(envTexture[((su >> 16) & 255) + 256 * ((sv >> 16) & 255)], t);
            if (c.flags & FaceAdditive) expect = AddBytesSaturated(expect, (background >> 1) & 0x7F7F7F);
        } else {
            DrawLitTexturedPolygon(&polygon);
            // 8.8 channels x 255: 250 -> 63750 -> 249, 10 -> 9, 200 -> 199
            expect = AddBytesSaturated(t, 249u | 9u << 8 | 199u << 16);
        }
        EXPECT_EQ(Pixel(104, 53) & 0xFFFFFF, expect & 0xFFFFFF) << c.name;
        EXPECT_EQ(DrawnPixels(), 64) << c.name;
    }
}

TEST_F(RasterTest, DepthTest)
{
    // z = 3 gives depth 49152 everywhere; a stored depth equal to it is overwritten,
    // one less is not, the cleared value and anything above pass.
    struct Case {
        uint32_t stored;
        bool drawn;
    };
    const Case cases[] = { { 49152, true }, { 49151, false }, { 49153, true }, { emptyDepth, true },
                           { 0x80000000u, true }, { 0, false } };
    for (const Case& c : cases) {
        for (int kind = 0; kind < 4; kind++) {
            for (bool simd : { false, true }) {
                SetUp();
                SetSimdLevel(simd ? BestSimdLevel() : SIMD_PLAIN);
                for (int y = 50; y < 58; y++)
                    for (int x = 100; x < 108; x++) {
                        Depth(x, y) = c.stored;
                        Pixel(x, y) = 0x123456;
                    }
                RasterPolygon polygon = FlatSquare(0.5f, 0.5f, 3.0f, 0);
                for (int n = 0; n < 4; n++) polygon.vertices[n].red = polygon.vertices[n].blue = 77;
                polygon.texture = texture.data();
                polygon.envTexture = envTexture.data();
                switch (kind) {
                case 0: DrawTexturedPolygon(&polygon); break;
                case 1: DrawDualTexturedPolygon(&polygon); break;
                case 2: DrawLitTexturedPolygon(&polygon); break;
                default: DrawGouraudPolygon(&polygon); break;
                }
                for (int y = 50; y < 58; y++)
                    for (int x = 100; x < 108; x++) {
                        ASSERT_EQ(Depth(x, y), c.drawn ? 49152u : c.stored) << kind << " " << c.stored;
                        ASSERT_EQ(Pixel(x, y) != 0x123456, c.drawn) << kind << " " << c.stored;
                    }
            }
        }
    }
}

TEST_F(RasterTest, ThresholdChoosesFiller)
{
    // pixelX spans of 26 go perspective; 25 by 25 stays affine
    struct Case {
        double right, bottom;
        bool perspective;
    };
    const Case cases[] = { { 126.5, 70.5, true }, { 125.5, 85.5, false }, { 110.5, 86.2, true },
                           { 110.5, 85.2, false } };
    for (const Case& c : cases) {
        SetUp();
        RasterPolygon polygon = MakePolygon({
            MakeVertex(100.5, 60.5, 2.0f), MakeVertex(100.5, c.bottom, 2.0f),
            MakeVertex(c.right, c.bottom, 2.0f), MakeVertex(c.right, 60.5, 2.0f) });
        polygon.texture = texture.data();
        const uint64_t perspective = counters.value[CountPerspectiveFaces];
        const uint64_t affine = counters.value[CountAffineFaces];
        DrawTexturedPolygon(&polygon);
        EXPECT_EQ(counters.value[CountPerspectiveFaces] - perspective, c.perspective ? 1u : 0u) << c.right;
        EXPECT_EQ(counters.value[CountAffineFaces] - affine, c.perspective ? 0u : 1u) << c.right;
    }
}

TEST_F(RasterTest, FrameEdges)
{
    // a polygon over the whole view: top vertex pixelY 1 draws row 0; the last row
    // and the last column are never reached
    RasterPolygon polygon = MakePolygon({
        MakeVertex(0.0, 0.001, 5.0f), MakeVertex(0.0, 299.999, 5.0f),
        MakeVertex(499.999, 299.999, 5.0f), MakeVertex(499.999, 0.001, 5.0f) });
    polygon.texture = texture.data();
    DrawTexturedPolygon(&polygon);
    EXPECT_NE(Depth(0, 0), emptyDepth);
    EXPECT_NE(Depth(498, 298), emptyDepth);
    for (int x = 0; x < width; x++) EXPECT_EQ(Depth(x, height - 1), emptyDepth) << x;
    for (int y = 0; y < height; y++) EXPECT_EQ(Depth(width - 1, y), emptyDepth) << y;
    EXPECT_EQ(DrawnPixels(), 499 * 299);
    EXPECT_EQ(rasterClippedSpans, 0u);
}

TEST_F(RasterTest, NothingDrawn)
{
    struct Case {
        const char* name;
        RasterPolygon polygon;
    };
    const Vertex a = MakeVertex(100.5, 50.5, 2.0f), b = MakeVertex(90.5, 80.5, 2.0f),
                 c = MakeVertex(130.5, 70.5, 2.0f);
    Case cases[] = {
        { "wrong orientation", MakePolygon({ a, c, b }) },
        { "one row", MakePolygon({ MakeVertex(10, 5.2, 1), MakeVertex(10, 5.7, 1), MakeVertex(40, 5.5, 1) }) },
        { "two vertices", MakePolygon({ a, b }) },
        { "all on one line", MakePolygon({ a, MakeVertex(100.5, 60.5, 2), MakeVertex(100.5, 70.5, 2),
                                           MakeVertex(100.5, 80.5, 2) }) },
    };
    for (Case& cs : cases) {
        for (int kind = 0; kind < 4; kind++) {
            SetUp();
            RasterPolygon polygon = cs.polygon;
            polygon.texture = texture.data();
            polygon.envTexture = envTexture.data();
            switch (kind) {
            case 0: DrawTexturedPolygon(&polygon); break;
            case 1: DrawDualTexturedPolygon(&polygon); break;
            case 2: DrawLitTexturedPolygon(&polygon); break;
            default: DrawGouraudPolygon(&polygon); break;
            }
            EXPECT_EQ(DrawnPixels(), 0) << cs.name << " kind " << kind;
        }
    }
    // the same triangle the right way round does draw
    RasterPolygon right = MakePolygon({ a, b, c });
    right.texture = texture.data();
    DrawTexturedPolygon(&right);
    EXPECT_GT(DrawnPixels(), 100);
}

TEST_F(RasterTest, CollinearFirstVerticesUseAnotherTriple)
{
    // vertices 0, 1, 2 on one line (a pentagon with a straight run on its left);
    // the gradients come from (0, 1, 3), so they match the same quad without the
    // middle vertex, pixel for pixel
    const Vertex top = MakeVertex(20.5, 10.5, 1.0f, 0.0f, 0.0f);
    const Vertex mid = MakeVertex(20.5, 15.5, 1.0f, 0.0f, 0.25f);
    const Vertex bottom = MakeVertex(20.5, 20.5, 1.0f, 0.0f, 0.5f);
    const Vertex bottomRight = MakeVertex(34.5, 20.5, 2.0f, 0.5f, 0.5f);
    const Vertex topRight = MakeVertex(34.5, 10.5, 2.0f, 0.5f, 0.0f);
    for (int kind = 0; kind < 2; kind++) {
        SetUp();
        RasterPolygon five = MakePolygon({ top, mid, bottom, bottomRight, topRight });
        five.texture = texture.data();
        for (int n = 0; n < 5; n++) five.vertices[n].red = five.vertices[n].green = 40.0f + 30 * n;
        if (kind == 0) DrawTexturedPolygon(&five);
        else DrawGouraudPolygon(&five);
        const std::vector<uint32_t> withMiddle = block;
        EXPECT_GT(DrawnPixels(), 100);

        SetUp();
        RasterPolygon four = MakePolygon({ top, bottom, bottomRight, topRight });
        four.texture = texture.data();
        const float red[4] = { 40, 100, 130, 160 };
        for (int n = 0; n < 4; n++) four.vertices[n].red = four.vertices[n].green = red[n];
        if (kind == 0) DrawTexturedPolygon(&four);
        else DrawGouraudPolygon(&four);
        EXPECT_TRUE(withMiddle == block) << "kind " << kind;
    }
}

TEST_F(RasterTest, FlatFirstEdgeStartsAtItsVertex)
{
    // The right side begins with a flat edge covering one row (screenY 9.99995
    // to 10.00004): it starts at its upper vertex's x, not at what the polygon
    // before left behind.
    RasterPolygon wide = MakePolygon({ MakeVertex(5.5, 100.5, 1.0f), MakeVertex(5.5, 120.5, 1.0f),
                                       MakeVertex(400.5, 120.5, 1.0f), MakeVertex(400.5, 100.5, 1.0f) });
    wide.texture = texture.data();
    DrawTexturedPolygon(&wide);
    SetUp();
    RasterPolygon polygon = MakePolygon({
        MakeVertex(10.5, 9.99995, 1.0f), MakeVertex(10.5, 14.5, 1.0f),
        MakeVertex(18.5, 14.5, 1.0f), MakeVertex(18.5, 10.00004, 1.0f) });
    polygon.texture = texture.data();
    DrawTexturedPolygon(&polygon);
    // row 9 (sample 10): the right edge stays at x 10.5 for its one row: nothing drawn
    for (int x = 0; x < 30; x++) EXPECT_EQ(Depth(x, 9), emptyDepth) << x;
    for (int x = 10; x < 18; x++) EXPECT_NE(Depth(x, 10), emptyDepth) << x;
}

TEST(RasterRounding, MatchesTheLibraryRounding)
{
    const double specials[] = { 0.5, 1.5, 2.5, -0.5, -1.5, -2.5, 3187.5, 16384.5, 4096.5, 0.49999999999999994,
                                2147483647.5, 2147483648.5, 4294967295.5, 4294967296.0, -2147483648.5,
                                4503599627370495.5, 9.2233720368547748e18, -9.2233720368547748e18,
                                9.2233720368547758e18, -9.2233720368547758e18, 1e300, -1e300,
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(), 0.0, -0.0, 1e-310 };
    for (double x : specials) EXPECT_EQ(RoundHalfEven32(x), RoundToInt32(x)) << x;
    std::mt19937_64 random(5);
    for (int i = 0; i < 200000; i++) {
        const int scale = (int)(random() % 64);
        const double x = std::ldexp((double)(int64_t)random(), scale - 62);
        const double half = std::floor(x) + 0.5;
        ASSERT_EQ(RoundHalfEven32(x), RoundToInt32(x)) << x;
        ASSERT_EQ(RoundHalfEven32(half), RoundToInt32(half)) << half;
    }
}

// ---- The SSE2 loops against the plain ones --------------------------------

TEST_F(RasterTest, SimdSpansMatchPlainSpans)
{
    std::mt19937 random(12345);
    auto any = [&]() { return (int32_t)random(); };
    auto small = [&](int range) { return (int32_t)(random() % (2 * range + 1)) - range; };
    for (int trial = 0; trial < 4000; trial++) {
        const SpanMode mode = (SpanMode)(trial % SpanModeCount);
        Span s = {};
        s.count = 1 + (int)(random() % 40);
        s.texture = texture.data();
        s.envTexture = envTexture.data();
        const bool wild = trial % 3 == 0;
        s.u = any(); s.du = wild ? any() : small(1 << 17);
        s.v = any(); s.dv = wild ? any() : small(1 << 17);
        s.su = any(); s.dsu = wild ? any() : small(1 << 17);
        s.sv = any(); s.dsv = wild ? any() : small(1 << 17);
        s.depth = any(); s.dDepth = wild ? any() : small(1 << 20);
        s.red = any(); s.dRed = wild ? any() : small(1 << 12);
        s.green = any(); s.dGreen = wild ? any() : small(1 << 12);
        s.blue = any(); s.dBlue = wild ? any() : small(1 << 12);
        const int x = 1 + (int)(random() % (width - 42)), y = (int)(random() % height);
        // the span and one pixel either side
        uint32_t colourBefore[42], depthBefore[42], colourAfter[42], depthAfter[42];
        for (int i = 0; i < 42; i++) {
            colourBefore[i] = Pixel(x - 1 + i, y) = random();
            depthBefore[i] = Depth(x - 1 + i, y) = random() % 4 == 0 ? emptyDepth : (uint32_t)random();
        }
        s.colour = &Pixel(x, y);
        scalarSpans[mode](s);
        // explicit copies in order: GCC 12 at -O3 turned the fused record-and-restore
        // loop into memcpy calls in the wrong order
        std::memcpy(colourAfter, &Pixel(x - 1, y), sizeof colourAfter);
        std::memcpy(depthAfter, &Depth(x - 1, y), sizeof depthAfter);
        std::memcpy(&Pixel(x - 1, y), colourBefore, sizeof colourBefore);
        std::memcpy(&Depth(x - 1, y), depthBefore, sizeof depthBefore);
        SpanLoops(BestSimdLevel())[mode](s);
        for (int i = 0; i < 42; i++) {
            ASSERT_EQ(Pixel(x - 1 + i, y), colourAfter[i]) << "mode " << mode << " trial " << trial << " at " << i;
            ASSERT_EQ(Depth(x - 1 + i, y), depthAfter[i]) << "mode " << mode << " trial " << trial << " at " << i;
        }
    }
}

Vertex RandomVertex(std::mt19937& random)
{
    std::uniform_real_distribution<double> x(0.01, 499.99), y(0.01, 299.99), z(0.5, 300.0), t(-1.5, 2.5),
        c(0.0, 255.0);
    Vertex v = MakeVertex(x(random), y(random), (float)z(random), (float)t(random), (float)t(random));
    v.secondU = (float)t(random);
    v.secondV = (float)t(random);
    v.red = (float)c(random);
    v.green = (float)c(random);
    v.blue = (float)c(random);
    return v;
}

// A convex polygon in drawing order: random points on an ellipse, ordered so
// that the next vertex after the top lies on the left.
RasterPolygon RandomConvexPolygon(std::mt19937& random)
{
    std::uniform_real_distribution<double> centreX(20, 480), centreY(20, 280), unit(0, 1);
    const double cx = centreX(random), cy = centreY(random);
    const double rx = 2 + unit(random) * std::min({ cx, 499.9 - cx, 120.0 });
    const double ry = 2 + unit(random) * std::min({ cy, 299.9 - cy, 120.0 });
    const int count = 3 + (int)(random() % 6);
    std::vector<double> angle(count);
    for (double& a : angle) a = unit(random) * 6.283185307179586;
    std::sort(angle.begin(), angle.end());
    RasterPolygon polygon = {};
    for (int n = 0; n < count; n++) {
        Vertex v = RandomVertex(random);
        // counter-clockwise on screen (y down): top, then left side
        const double px = std::clamp(cx + (rx - 1) * std::cos(angle[n]), 0.01, 499.99);
        const double py = std::clamp(cy - (ry - 1) * std::sin(angle[n]), 0.01, 299.99);
        const Vertex placed = MakeVertex(px, py, v.viewPosition.z, v.u, v.v);
        v.screenX = placed.screenX;
        v.screenY = placed.screenY;
        v.pixelX = placed.pixelX;
        v.pixelY = placed.pixelY;
        polygon.vertices[polygon.vertexCount++] = v;
    }
    polygon.polyFlags = (uint32_t)(random() % 8);
    return polygon;
}

// `count` random polygons reading the two textures.
std::vector<RasterPolygon> RandomPolygons(std::mt19937& random, int count, const void* texture,
                                          const void* envTexture)
{
    std::vector<RasterPolygon> polygons;
    for (int n = 0; n < count; n++) {
        RasterPolygon p = RandomConvexPolygon(random);
        p.texture = texture;
        p.envTexture = envTexture;
        polygons.push_back(p);
    }
    return polygons;
}

// Polygon n of a list through the entry points in turn: textured, dual, lit, Gouraud.
void DrawInTurn(size_t n, RasterPolygon* p)
{
    switch (n % 4) {
    case 0: DrawTexturedPolygon(p); break;
    case 1: DrawDualTexturedPolygon(p); break;
    case 2: DrawLitTexturedPolygon(p); break;
    default: DrawGouraudPolygon(p); break;
    }
}

TEST_F(RasterTest, SimdPolygonsMatchPlainPolygons)
{
    std::mt19937 random(777);
    std::vector<uint32_t> start = block;
    const uint64_t clipped = rasterClippedSpans;
    for (int batch = 0; batch < 12; batch++) {
        const std::vector<RasterPolygon> polygons = RandomPolygons(random, 150, texture.data(), envTexture.data());
        std::vector<uint32_t> result[2];
        for (int pass = 0; pass < 2; pass++) {
            block = start;
            frame.frameBuffer = block.data();
            SetSimdLevel(pass == 0 ? SIMD_PLAIN : BestSimdLevel());
            for (size_t n = 0; n < polygons.size(); n++) {
                RasterPolygon p = polygons[n];
                DrawInTurn(n, &p);
            }
            result[pass] = block;
        }
        EXPECT_GT(DrawnPixels(), 1000);
        ASSERT_TRUE(result[0] == result[1]) << "batch " << batch;
        start = result[0];
    }
    EXPECT_EQ(rasterClippedSpans, clipped) << "in-range polygons reached outside the frame";
}


// The capture hook: drawing with it gives the same pixels as without, and
// each polygon handed over is captured once, with its kind and as it came
// (before the filler rescales it), also when the bands draw a recorded batch.
TEST_F(RasterTest, CaptureKeepsPixelsAndTakesEachPolygonOnce)
{
    std::mt19937 random(4242);
    const std::vector<RasterPolygon> polygons = RandomPolygons(random, 120, texture.data(), envTexture.data());
    const CapturedKind kinds[4] = {CapturedTextured, CapturedDual, CapturedLit, CapturedGouraud};
    const std::vector<uint32_t> start = block;
    for (int threads : {1, 2}) {
        SetWorkerCount(threads);
        std::vector<uint32_t> result[2];
        std::vector<CapturedPolygon> captured;
        for (int pass = 0; pass < 2; pass++) {
            block = start;
            frame.frameBuffer = block.data();
            CaptureRasterPolygons(pass == 1 ? &captured : nullptr);
            BeginRasterBatch();
            for (size_t n = 0; n < polygons.size(); n++) {
                RasterPolygon p = polygons[n];
                DrawInTurn(n, &p);
            }
            FlushRasterBatch();
            CaptureRasterPolygons(nullptr);
            result[pass] = block;
        }
        EXPECT_GT(DrawnPixels(), 1000);
        EXPECT_TRUE(result[0] == result[1]) << threads << " threads";
        ASSERT_EQ(captured.size(), polygons.size()) << threads << " threads";
        for (size_t n = 0; n < polygons.size(); n++) {
            EXPECT_EQ(captured[n].kind, kinds[n % 4]) << n;
            EXPECT_EQ(0, std::memcmp(&captured[n].polygon, &polygons[n], sizeof(RasterPolygon))) << n;
        }
    }
    SetWorkerCount(0);
}

} // namespace

// Every pair of byte values in every lane: the sum capped at 255, lanes apart.
TEST(SaturatedBytes, LanesMatchThePlainLoopAndCapAt255)
{
    for (uint32_t a = 0; a < 256; a++)
        for (uint32_t b = 0; b < 256; b++) {
            const uint32_t capped = std::min(a + b, 255u);
            const uint32_t x = a | (b << 8) | (a << 16) | (255u - a) << 24;
            const uint32_t y = b | (a << 8) | (255u - b) << 16 | (b << 24);
            const uint32_t expect = capped | capped << 8 | std::min(a + 255u - b, 255u) << 16 |
                                    std::min(255u - a + b, 255u) << 24;
            ASSERT_EQ(expect, AddBytesSaturated(x, y)) << a << " " << b;
            ASSERT_EQ(expect, AddBytesSaturatedPlain(x, y)) << a << " " << b;
        }
}
