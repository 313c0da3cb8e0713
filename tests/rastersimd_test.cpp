// The vector span loops against the plain ones: every span mode, runs of
// every length 1..40 and some long ones, random textures, colours and depths,
// steps at their limits, runs that end on a row's last pixel; then whole
// polygons of every kind, affine and perspective, through the fillers. Every
// level the processor has must leave the same colour and depth planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "app/demo.h"
#include "core/simd.h"
#include "render/raster.h"
#include "render/rasterscan.h"

namespace {

constexpr int width = 1024, height = 3;
constexpr int guard = 16;       // pixels after each plane that nothing may touch

const char* const modeNames[SpanModeCount] = {"plain", "additive", "filtered", "dual", "dual additive", "lit",
                                              "gouraud"};

std::vector<SimdLevel> Levels()
{
    std::vector<SimdLevel> levels;
    for (SimdLevel level : {SIMD_PLAIN, SIMD_SSE2, SIMD_AVX2})
        if (level <= BestSimdLevel()) levels.push_back(level);
    return levels;
}

struct SpanFixture : ::testing::Test {
    std::vector<uint32_t> block, texture, envTexture;
    FrameGlobals savedFrame = frame;
    std::mt19937 random{2812};

    void SetUp() override
    {
        // colour plane, a guard, the depth plane, a guard
        block.assign(2 * (width * height + guard), 0);
        frame.frameBuffer = block.data();
        frame.frameWidth = width;
        frame.frameHeight = height;
        frame.frameStride = width * 4;
        frame.depthOffset = (width * height + guard) * 4;
        // two images back to back and the texels the filtered mode reads past them
        texture.resize(2 * 65536 + 257);
        envTexture.resize(2 * 65536 + 257);
        for (uint32_t& t : texture) t = (uint32_t)random();
        for (uint32_t& t : envTexture) t = (uint32_t)random();
    }
    void TearDown() override { frame = savedFrame; }

    uint32_t Any() { return (uint32_t)random(); }

    // A step: small, any 32-bit value, or one at the limits of the word.
    int32_t Step(int kind, int32_t small)
    {
        static const int32_t limits[] = {INT32_MAX, INT32_MIN, -1, 1, 0, INT32_MAX - 1, INT32_MIN + 1};
        switch (kind) {
        case 0: return (int32_t)(random() % (2 * (uint32_t)small + 1)) - small;
        case 1: return (int32_t)Any();
        default: return limits[random() % 7];
        }
    }
};

// One span drawn by every level from the same planes; the planes must agree
// with the plain loop's everywhere, guards included.
TEST_F(SpanFixture, EveryLevelDrawsThePlainLoopsPixels)
{
    std::vector<int> lengths;
    for (int n = 1; n <= 40; n++) lengths.push_back(n);
    for (int n : {63, 64, 65, 100, 257, 1000, width}) lengths.push_back(n);
    const std::vector<SimdLevel> levels = Levels();
    ASSERT_EQ(levels.back(), BestSimdLevel());

    for (int mode = 0; mode < SpanModeCount; mode++) {
        for (int length : lengths) {
            for (int trial = 0; trial < 12; trial++) {
                const int stepKind = trial % 3;
                Span s = {};
                s.count = length;
                s.texture = texture.data();
                s.envTexture = envTexture.data();
                s.u = (int32_t)Any(); s.du = Step(stepKind, 1 << 17);
                s.v = (int32_t)Any(); s.dv = Step(stepKind, 1 << 17);
                s.su = (int32_t)Any(); s.dsu = Step(stepKind, 1 << 17);
                s.sv = (int32_t)Any(); s.dsv = Step(stepKind, 1 << 17);
                s.depth = (int32_t)Any(); s.dDepth = Step(stepKind, 1 << 20);
                s.red = (int32_t)Any(); s.dRed = Step(stepKind, 1 << 12);
                s.green = (int32_t)Any(); s.dGreen = Step(stepKind, 1 << 12);
                s.blue = (int32_t)Any(); s.dBlue = Step(stepKind, 1 << 12);
                // every third run ends on the last pixel of a row (often the last row)
                const int row = trial % 2 ? height - 1 : (int)(random() % height);
                const int column = trial % 3 == 0 ? width - length : (int)(random() % (width - length + 1));
                s.colour = block.data() + row * width + column;

                for (uint32_t& p : block) p = Any();
                // stored depths around the run's own: equal passes, one less fails
                uint32_t* depth = block.data() + frame.depthOffset / 4 + row * width + column;
                for (int k = 0; k < length; k++) {
                    const uint32_t own = (uint32_t)s.depth + (uint32_t)k * (uint32_t)s.dDepth;
                    switch (random() % 5) {
                    case 0: depth[k] = own; break;
                    case 1: depth[k] = own - 1; break;
                    case 2: depth[k] = 0xFFFFFFFF; break;
                    case 3: depth[k] = 0; break;
                    default: break;        // random
                    }
                }
                const std::vector<uint32_t> before = block;
                std::vector<uint32_t> plain;
                for (SimdLevel level : levels) {
                    block = before;
                    s.colour = block.data() + row * width + column;
                    frame.frameBuffer = block.data();
                    SpanLoops(level)[mode](s);
                    if (level == SIMD_PLAIN) {
                        plain = block;
                        continue;
                    }
                    if (block == plain) continue;
                    const size_t at = std::mismatch(block.begin(), block.end(), plain.begin()).first - block.begin();
                    const bool inDepth = at >= frame.depthOffset / 4;
                    const long pixel = (long)(at - (inDepth ? frame.depthOffset / 4 : 0)) - (row * width + column);
                    FAIL() << SimdLevelName(level) << " " << modeNames[mode] << " run of " << length << " trial "
                           << trial << ": " << (inDepth ? "depth" : "colour") << " of pixel " << pixel
                           << " is " << std::hex << block[at] << ", plain " << plain[at];
                }
            }
        }
    }
}

// ---- Whole polygons through the fillers ----

Vertex RandomVertex(std::mt19937& random, double x, double y)
{
    std::uniform_real_distribution<double> z(0.5, 300.0), t(-1.5, 2.5), c(0.0, 255.0);
    Vertex v = {};
    v.screenX = (float)(x * 65536.0);
    v.screenY = (float)y;
    v.pixelX = (int32_t)std::floor(x);
    v.pixelY = (int32_t)std::ceil(v.screenY);
    v.viewPosition.z = (float)z(random);
    v.u = (float)t(random);
    v.v = (float)t(random);
    v.secondU = (float)t(random);
    v.secondV = (float)t(random);
    v.red = (float)c(random);
    v.green = (float)c(random);
    v.blue = (float)c(random);
    return v;
}

// A convex polygon in drawing order (counter-clockwise on screen, y down),
// some reaching past the frame's right and left sides.
RasterPolygon RandomPolygon(std::mt19937& random, int w, int h)
{
    std::uniform_real_distribution<double> unit(0, 1);
    const double cx = -30 + unit(random) * (w + 60), cy = 10 + unit(random) * (h - 20);
    const double rx = 2 + unit(random) * 200, ry = 2 + unit(random) * std::min({cy, h - 0.1 - cy, 150.0});
    const int count = 3 + (int)(random() % 5);
    std::vector<double> angle(count);
    for (double& a : angle) a = unit(random) * 6.283185307179586;
    std::sort(angle.begin(), angle.end());
    RasterPolygon p = {};
    for (int n = 0; n < count; n++) {
        const double y = std::clamp(cy - (ry - 1) * std::sin(angle[n]), 0.01, h - 0.01);
        p.vertices[p.vertexCount++] = RandomVertex(random, cx + (rx - 1) * std::cos(angle[n]), y);
    }
    return p;
}

struct PolygonCase {
    const char* name;
    int kind;               // 0 textured, 1 dual, 2 lit, 3 Gouraud
    uint32_t flags;
};

TEST(RasterLevels, EveryKindAffineAndPerspectiveDrawsTheSamePlanes)
{
    const PolygonCase cases[] = {
        {"textured", 0, 0}, {"additive", 0, FaceAdditive}, {"filtered", 0, FaceFiltered},
        {"dual", 1, 0}, {"dual additive", 1, FaceAdditive}, {"lit", 2, 0}, {"gouraud", 3, 0},
    };
    const FrameGlobals savedFrame = frame;
    const float savedThreshold = settings.perspectiveThreshold;
    const SimdLevel savedLevel = simdLevel;
    constexpr int w = 777, h = 333;
    std::vector<uint32_t> block(2 * (w * h + guard));
    frame.frameWidth = w;
    frame.frameHeight = h;
    frame.frameStride = w * 4;
    frame.depthOffset = (w * h + guard) * 4;
    reciprocalTable[0] = 0;
    for (int n = 1; n < 128; n++) reciprocalTable[n] = 1.0f / (float)n;
    std::mt19937 random(333);
    std::vector<uint32_t> texture(2 * 65536 + 257), envTexture(65536 + 257);
    for (uint32_t& t : texture) t = (uint32_t)random();
    for (uint32_t& t : envTexture) t = (uint32_t)random() & 0x7F7F7F7F;

    for (const PolygonCase& c : cases) {
        for (bool perspective : {false, true}) {
            settings.perspectiveThreshold = perspective ? 0.0f : 1e9f;
            std::vector<RasterPolygon> polygons(60);
            for (RasterPolygon& p : polygons) {
                p = RandomPolygon(random, w, h);
                p.polyFlags = c.flags;
                p.texture = texture.data();
                p.envTexture = envTexture.data();
            }
            // depths like the polygons' (z 0.5..300): some pixels pass, some fail
            std::vector<uint32_t> start(block.size());
            for (uint32_t& p : start) p = (uint32_t)random();
            for (int i = 0; i < w * h; i++)
                start[frame.depthOffset / 4 + i] = random() % 4 ? (uint32_t)(random() % 5000000) : 0xFFFFFFFF;
            std::vector<uint32_t> plain;
            for (SimdLevel level : Levels()) {
                block = start;
                frame.frameBuffer = block.data();
                SetSimdLevel(level);
                for (RasterPolygon p : polygons) {
                    switch (c.kind) {
                    case 0: DrawTexturedPolygon(&p); break;
                    case 1: DrawDualTexturedPolygon(&p); break;
                    case 2: DrawLitTexturedPolygon(&p); break;
                    default: DrawGouraudPolygon(&p); break;
                    }
                }
                if (level == SIMD_PLAIN) {
                    plain = block;
                    // enough pixels were drawn to say something
                    long drawn = 0;
                    for (size_t i = frame.depthOffset / 4; i < block.size(); i++) drawn += block[i] != start[i];
                    EXPECT_GT(drawn, 20000) << c.name;
                    continue;
                }
                EXPECT_TRUE(block == plain) << SimdLevelName(level) << " " << c.name
                                            << (perspective ? " perspective" : " affine");
            }
        }
    }
    SetSimdLevel(savedLevel);
    settings.perspectiveThreshold = savedThreshold;
    frame = savedFrame;
}

} // namespace
