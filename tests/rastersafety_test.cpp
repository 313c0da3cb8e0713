// Random polygons of every sort (degenerate, huge, non-finite, inconsistent
// fields, off the frame) through the four fillers: nothing may be read outside
// a texture block or written outside the colour and depth planes. Run under
// ASan+UBSan; QB_RASTER_FUZZ_COUNT raises the number of polygons.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "app/demo.h"
#include "render/raster.h"
#include "render/rasterscan.h"

namespace {

constexpr int width = 500, height = 300;
constexpr size_t colourBytes = (size_t)width * height * 4;
constexpr uint32_t gapSentinel = 0xA5C3E1F7;

int PolygonCount()
{
    const char* text = std::getenv("QB_RASTER_FUZZ_COUNT");
    const long n = text ? std::strtol(text, nullptr, 10) : 0;
    return n > 0 ? (int)n : 200000;
}

struct SafetyTest : ::testing::Test {
    // exactly the two planes and the gap between them, so that ASan sees any
    // access before or after; the gap holds a sentinel
    uint32_t* block = nullptr;
    uint32_t* texture = nullptr;     // one image and the 257 spare texels, nothing more
    uint32_t* envTexture = nullptr;

    void SetUp() override
    {
        block = (uint32_t*)std::malloc(depthPlaneOffset + colourBytes);
        texture = (uint32_t*)std::malloc((65536 + 257) * 4);
        envTexture = (uint32_t*)std::malloc((65536 + 257) * 4);
        std::memset(block, 0, colourBytes);
        for (size_t i = colourBytes / 4; i < depthPlaneOffset / 4; i++) block[i] = gapSentinel;
        std::memset((uint8_t*)block + depthPlaneOffset, 0xFF, colourBytes);
        for (uint32_t i = 0; i < 65536 + 257; i++) {
            texture[i] = i * 2654435761u;
            envTexture[i] = i * 40503u;
        }
        Frame(false);
        settings.perspectiveThreshold = 25.0f;
        reciprocalTable[0] = 0;
        for (int n = 1; n < 128; n++) reciprocalTable[n] = 1.0f / (float)n;
    }
    void TearDown() override
    {
        std::free(block);
        std::free(texture);
        std::free(envTexture);
    }
    // interlaced: half the rows at twice the stride
    void Frame(bool interlaced)
    {
        frame.frameBuffer = block;
        frame.frameWidth = width;
        frame.frameHeight = interlaced ? height / 2 : height;
        frame.frameStride = interlaced ? width * 8 : width * 4;
    }
    bool GapIntact() const
    {
        for (size_t i = colourBytes / 4; i < depthPlaneOffset / 4; i++)
            if (block[i] != gapSentinel) return false;
        return true;
    }
};

float AnyFloat(std::mt19937& random)
{
    static const float specials[] = {
        0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1e-40f, -1e-40f, 1e-7f, 65536.0f, 3.3e7f, -3.3e7f, 2147483648.0f,
        1e19f, -1e19f, 1e30f, -1e30f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN(), 262144.0f, 299.9999f, 300.0f, 500.0f,
    };
    switch (random() % 4) {
    case 0: return specials[random() % (sizeof specials / sizeof specials[0])];
    case 1: return std::uniform_real_distribution<float>(-1000.0f, 1000.0f)(random);
    case 2: return std::uniform_real_distribution<float>(-1.0f, 2.0f)(random);
    default: {
        uint32_t bits = (uint32_t)random();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    }
}

int32_t AnyInt(std::mt19937& random)
{
    static const int32_t specials[] = { 0, 1, -1, 299, 300, 301, 302, 499, 500, 501, INT32_MIN, INT32_MAX,
                                        INT32_MIN + 1, INT32_MAX - 1, 65536, -65536 };
    if (random() % 3 == 0) return specials[random() % (sizeof specials / sizeof specials[0])];
    return (int32_t)(random() % 700) - 200;
}

// Screen fields from a position, as projection makes them.
void Place(Vertex& v, double x, double y)
{
    v.screenX = (float)(x * 65536.0);
    v.screenY = (float)y;
    v.pixelX = std::isfinite(x) && std::fabs(x) < 2e9 ? (int32_t)x : 0;
    v.pixelY = std::isfinite(y) && std::fabs(y) < 2e9 ? (int32_t)std::ceil((float)y) : 0;
}

RasterPolygon RandomPolygon(std::mt19937& random)
{
    RasterPolygon p = {};
    const int style = (int)(random() % 6);
    p.vertexCount = style == 5 ? (int)(random() % 30) - 4 : 3 + (int)(random() % 16);
    const int n = std::clamp(p.vertexCount, 0, maxPolygonVertices);
    std::uniform_real_distribution<double> near(-3.0, 3.0), unit(0.0, 1.0);
    const double cx = unit(random) * 520 - 10, cy = unit(random) * 320 - 10;
    const double size = std::pow(10.0, unit(random) * 4 - 1);
    for (int i = 0; i < n; i++) {
        Vertex& v = p.vertices[i];
        switch (style) {
        case 0: // around a point, any order, possibly past the frame edges
            Place(v, cx + (unit(random) - 0.5) * size, cy + (unit(random) - 0.5) * size);
            break;
        case 1: // on the frame edges and just outside
            Place(v, (random() % 2 ? 0.0 : 500.0) + near(random) * (random() % 2 ? 1.0 : 1e-4),
                  (random() % 2 ? 0.0 : 300.0) + near(random) * (random() % 2 ? 1.0 : 1e-4));
            break;
        case 2: // degenerate: all on one point or one line
            Place(v, cx + (random() % 2 ? 0.0 : i * 3.0), cy + (random() % 2 ? 0.0 : i * 2.0));
            break;
        case 3: // wild floats with consistent pixel fields
            Place(v, AnyFloat(random), AnyFloat(random));
            break;
        default: // every field independent
            v.screenX = AnyFloat(random);
            v.screenY = AnyFloat(random);
            v.pixelX = AnyInt(random);
            v.pixelY = AnyInt(random);
            break;
        }
        v.viewPosition.z = random() % 4 ? std::uniform_real_distribution<float>(0.1f, 5000.0f)(random)
                                        : AnyFloat(random);
        v.u = random() % 3 ? std::uniform_real_distribution<float>(-2.0f, 3.0f)(random) : AnyFloat(random);
        v.v = random() % 3 ? std::uniform_real_distribution<float>(-2.0f, 3.0f)(random) : AnyFloat(random);
        v.secondU = AnyFloat(random);
        v.secondV = AnyFloat(random);
        v.red = random() % 2 ? std::uniform_real_distribution<float>(0.0f, 255.0f)(random) : AnyFloat(random);
        v.green = AnyFloat(random);
        v.blue = AnyFloat(random);
    }
    p.polyFlags = (uint32_t)random();
    return p;
}

TEST_F(SafetyTest, RandomPolygonsStayInsideTheirMemory)
{
    std::mt19937 random(20261216);
    const int count = PolygonCount();
    int drawnPolygons = 0;
    for (int n = 0; n < count; n++) {
        if (n % 4096 == 0) {
            Frame(random() % 4 == 0);
            settings.perspectiveThreshold = random() % 3 == 0 ? 2.0f : 25.0f;
            SetSimdLevel((SimdLevel)(random() % 3));
        }
        RasterPolygon p = RandomPolygon(random);
        p.texture = texture;
        p.envTexture = envTexture;
        const bool accepted = PolygonInFrame(&p);
        switch (random() % 4) {
        case 0: DrawTexturedPolygon(&p); break;
        case 1: DrawDualTexturedPolygon(&p); break;
        case 2: DrawLitTexturedPolygon(&p); break;
        default: DrawGouraudPolygon(&p); break;
        }
        drawnPolygons += accepted;
        if (n % 50000 == 0) {
            ASSERT_TRUE(GapIntact()) << "polygon " << n;
        }
    }
    SetSimdLevel(BestSimdLevel());
    EXPECT_TRUE(GapIntact());
    EXPECT_GT(drawnPolygons, count / 10);
    EXPECT_GT(rasterClippedSpans, 0u);
}

TEST_F(SafetyTest, PixelYOutsideTheFrameIsRefused)
{
    // a vertex at pixelY 0 would start at row -1; past frameHeight + 1 it would end
    // below the last row
    struct Case {
        double topY, bottomY;
        bool accepted;
    };
    const Case cases[] = { { -0.5, 50, false }, { 0.0, 50, false }, { 0.001, 50, true },
                           { 10, 300.0, true }, { 10, 301.0, true }, { 10, 301.01, false } };
    for (const Case& c : cases) {
        RasterPolygon p = {};
        p.vertexCount = 3;
        Place(p.vertices[0], 100, c.topY);
        Place(p.vertices[1], 50, c.bottomY);
        Place(p.vertices[2], 150, c.bottomY);
        for (Vertex& v : p.vertices) v.viewPosition.z = 1;
        EXPECT_EQ(PolygonInFrame(&p), c.accepted) << c.topY << " " << c.bottomY;
    }
}

TEST_F(SafetyTest, InRangePolygonsAreNeverCut)
{
    // vertices anywhere inside the view (as the clipper leaves them, 0.004 pixel
    // inside the edges): every polygon is accepted and no span is clipped
    std::mt19937 random(99);
    std::uniform_real_distribution<double> x(0.004, 499.996), y(0.004, 299.996), z(0.5, 5000.0);
    const uint64_t clipped = rasterClippedSpans;
    for (int n = 0; n < 3000; n++) {
        // a random triangle, turned the right way round
        RasterPolygon p = {};
        p.vertexCount = 3;
        double px[3], py[3];
        for (int i = 0; i < 3; i++) {
            px[i] = x(random);
            py[i] = y(random);
        }
        // keep most of them small so that the test stays quick
        if (n % 10) {
            for (int i = 1; i < 3; i++) {
                px[i] = std::clamp(px[0] + (px[i] - px[0]) * 0.1, 0.004, 499.996);
                py[i] = std::clamp(py[0] + (py[i] - py[0]) * 0.1, 0.004, 299.996);
            }
        }
        const double cross = (px[1] - px[0]) * (py[2] - py[0]) - (py[1] - py[0]) * (px[2] - px[0]);
        if (cross > 0) {
            std::swap(px[1], px[2]);
            std::swap(py[1], py[2]);
        }
        for (int i = 0; i < 3; i++) {
            Place(p.vertices[i], px[i], py[i]);
            p.vertices[i].viewPosition.z = (float)z(random);
            p.vertices[i].u = (float)x(random) / 100;
            p.vertices[i].v = (float)y(random) / 100;
        }
        p.texture = texture;
        p.envTexture = envTexture;
        ASSERT_TRUE(PolygonInFrame(&p)) << n;
        if (n % 2) DrawTexturedPolygon(&p);
        else DrawGouraudPolygon(&p);
    }
    EXPECT_EQ(rasterClippedSpans, clipped);
    // the last row and column stay untouched
    for (int i = 0; i < width; i++) EXPECT_EQ(block[depthPlaneOffset / 4 + (height - 1) * width + i], 0xFFFFFFFFu);
    for (int i = 0; i < height; i++) EXPECT_EQ(block[depthPlaneOffset / 4 + i * width + width - 1], 0xFFFFFFFFu);
}

} // namespace
