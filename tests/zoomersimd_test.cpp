// The zoomer's span loops at every vector level against the plain ones:
// every kind of filler, rows of every length 1..40 and some long ones, random
// textures and frame pixels, starts and steps anywhere and at the limits of
// the word, rows that end on the buffer's last pixel; then whole polygons
// through the fillers. Each level must leave the plain loop's buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "core/frame.h"
#include "effects/zoomfill.h"
#include "tests/simd_levels.h"

namespace {

const char* const kindNames[ZoomerSpanKinds] = {"phase", "filtered", "overlay", "cloud", "sprite"};

constexpr int width = 1024;
constexpr int guard = 16;   // pixels after the row that nothing may touch

struct ZoomerSpans : ::testing::Test {
    std::mt19937 random{6007};
    // each texture exactly as large as its filler may read: the sanitizers see a read past it
    std::vector<Texel> picture = Words(phaseReachTexels);
    std::vector<uint8_t> map = Bytes(512 * 512);
    std::vector<Texel> small = Words(256 * 256);

    uint32_t Any() { return (uint32_t)random(); }
    std::vector<Texel> Words(size_t n)
    {
        std::vector<Texel> t(n);
        for (Texel& x : t) x = Any();
        return t;
    }
    std::vector<uint8_t> Bytes(size_t n)
    {
        std::vector<uint8_t> b(n);
        // often a shade where the multiply turns: none, the least, half, full
        static const uint8_t edges[] = {0, 1, 128, 255};
        for (uint8_t& x : b) {
            const uint32_t r = Any();
            x = r & 1 ? edges[(r >> 1) % 4] : (uint8_t)(r >> 8);
        }
        return b;
    }
    // A pixel whose bytes are often 0, 1, 254 or 255 (where saturation turns).
    uint32_t Pixel()
    {
        static const uint8_t edges[] = {0, 1, 254, 255};
        uint32_t p = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t r = Any();
            p |= (r & 1 ? edges[(r >> 1) % 4] : (r >> 8) & 0xFF) << shift;
        }
        return p;
    }
    const void* Texture(int kind)
    {
        switch (kind) {
        case ZoomerOverlay: return map.data();
        case ZoomerCloud:
        case ZoomerSprite: return small.data();
        default: return picture.data();
        }
    }
    // A step: as the zoomer takes them (under a texel a pixel), any 32-bit value, or at the limits.
    uint32_t Step(int kind)
    {
        static const uint32_t limits[] = {INT32_MAX, (uint32_t)INT32_MIN, 0xFFFFFFFF, 1, 0, INT32_MAX - 1,
                                          (uint32_t)INT32_MIN + 1};
        switch (kind) {
        case 0: return (uint32_t)((int32_t)(Any() % (1u << 24)) - (1 << 23));
        case 1: return Any();
        default: return limits[Any() % 7];
        }
    }
};

TEST_F(ZoomerSpans, EveryLevelDrawsThePlainLoopsRows)
{
    std::vector<int> lengths;
    for (int n = 1; n <= 40; n++) lengths.push_back(n);
    for (int n : {63, 64, 65, 100, 257, 1000, width}) lengths.push_back(n);
    std::vector<uint32_t> row(width + guard), plain;

    for (int kind = 0; kind < ZoomerSpanKinds; kind++) {
        for (int length : lengths) {
            for (int trial = 0; trial < 12; trial++) {
                const int stepKind = trial % 3;
                // every other row ends on the buffer's last pixel before the guard
                const int column = trial % 2 ? width - length : (int)(Any() % (width - length + 1));
                for (uint32_t& p : row) p = Pixel();
                const std::vector<uint32_t> before = row;
                ZoomerSpan s = {nullptr, length, Any(), Any(), Step(stepKind), Step(stepKind), Texture(kind)};
                for (SimdLevel level : SimdLevels()) {
                    row = before;
                    s.out = row.data() + column;
                    ZoomerSpanLoops(level)[kind](s);
                    if (level == SIMD_PLAIN) {
                        plain = row;
                        continue;
                    }
                    if (row == plain) continue;
                    const size_t at = std::mismatch(row.begin(), row.end(), plain.begin()).first - row.begin();
                    FAIL() << SimdLevelName(level) << " " << kindNames[kind] << " row of " << length << " trial "
                           << trial << " (u " << std::hex << s.u << " + " << s.du << ", v " << s.v << " + " << s.dv
                           << "): pixel " << std::dec << (long)at - column << " is " << std::hex << row[at]
                           << ", plain " << plain[at];
                }
            }
        }
    }
}

// Whole polygons, through the scan converter and the level's choice of loop:
// convex triangles and quads anywhere in a frame wider than a row of eight
// lanes, texel coordinates past both ends of the picture.
TEST_F(ZoomerSpans, EveryLevelFillsThePlainLoopsPolygons)
{
    constexpr int frameWidth = 203, frameHeight = 61;
    const FrameGlobals saved = frame;
    std::vector<uint32_t> block(frameWidth * frameHeight + guard), side(frameWidth * frameHeight);
    frame.frameWidth = frameWidth;
    frame.frameHeight = frameHeight;
    frame.frameStride = frameWidth * 4;
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int kind = 0; kind < ZoomerSpanKinds; kind++) {
        int drawn = 0;
        for (int trial = 0; trial < 60; trial++) {
            RasterPolygon polygon{};
            polygon.vertexCount = 3 + trial % 2;
            // corners around a centre, anticlockwise on the screen
            const float cx = unit(random) * frameWidth, cy = unit(random) * frameHeight;
            const float r = 4.0f + unit(random) * frameWidth, turn = unit(random) * 6.2831853f;
            for (int i = 0; i < polygon.vertexCount; i++) {
                const float a = turn + 6.2831853f * ((float)i + 0.8f * unit(random)) / (float)polygon.vertexCount;
                Vertex& v = polygon.vertices[i];
                v.screenX = std::clamp(cx + r * std::cos(a), 0.0f, (float)frameWidth) * 65536.0f;
                v.screenY = std::clamp(cy - r * std::sin(a), 0.5f, frameHeight + 0.4f);
                v.pixelY = (int32_t)std::ceil(v.screenY);
                v.u = unit(random) * 1.4f - 0.2f;
                v.v = unit(random) * 1.4f - 0.2f;
            }
            polygon.texture = Texture(kind);
            std::vector<uint32_t> before(block.size());
            for (uint32_t& p : before) p = Pixel();
            std::vector<uint32_t> plainFrame, plainSide;
            for (SimdLevel level : SimdLevels()) {
                UseSimdLevel use(level);
                block = before;
                frame.frameBuffer = block.data();
                std::fill(side.begin(), side.end(), 0x5A5A5A5Au);
                RasterPolygon p = polygon;      // the fillers scale the vertices' u and v in place
                switch (kind) {
                case ZoomerPhase: DrawPhasePolygon(&p); break;
                case ZoomerFiltered: DrawFilteredPhasePolygon(&p); break;
                case ZoomerOverlay: DrawOverlayPolygon(&p); break;
                case ZoomerCloud: DrawCloudPolygon(&p, side.data()); break;
                default: DrawSpriteSpans(&p); break;
                }
                if (level == SIMD_PLAIN) {
                    plainFrame = block;
                    plainSide = side;
                    drawn += plainFrame != before || plainSide != std::vector<uint32_t>(side.size(), 0x5A5A5A5Au);
                    continue;
                }
                EXPECT_TRUE(block == plainFrame && side == plainSide)
                    << SimdLevelName(level) << " " << kindNames[kind] << " polygon " << trial;
            }
        }
        EXPECT_GT(drawn, 40) << kindNames[kind] << ": most polygons have pixels";
    }
    frame = saved;
}

}  // namespace
