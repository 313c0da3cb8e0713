/*
 * Tests of the fade and blur effects. FadeBrightness turns the scene's fade track at a frame into
 * a byte multiplier m, or -1 to leave the picture alone, and ApplyFade and FadePixels scale every
 * byte by (byte x m) >> 8. BlurWeight reads the blur track into a centre weight n. BlurPlane is
 * checked against a plain two-dimensional reference, and the packed fade and blur paths against
 * their scalar forms. FadeScene builds a one-track scene from (frame, value) pairs, and the
 * drawing tests work on the shared frame buffer through TestFrame.
 */
#include <gtest/gtest.h>

#include <random>

#include "effects/fadeblur.h"
#include "effects_fixture.h"
#include "scene/scene.h"

namespace {

// track.keys points into this object's own keys vector, so keys must not grow after construction,
// and a copy would still point at the first object's storage.
struct FadeScene {
    std::vector<FloatKey> keys;
    Track track{};
    SceneInfo scene{};
    FadeScene(std::initializer_list<std::pair<uint32_t, float>> values, uint32_t lastFrame = 1000)
    {
        for (auto [f, v] : values) {
            FloatKey k{};
            k.frame = f;
            k.value = v;
            keys.push_back(k);
        }
        track.keyCount = (uint32_t)keys.size();
        track.keys = keys.data();
        scene.fadeTrack = &track;
        scene.lastFrame = lastFrame;
    }
};

TEST(Fade, BrightnessAlongTheTrack)
{
    // m is the expected multiplier, with -1 meaning the picture is left as it is.
    struct Case { std::initializer_list<std::pair<uint32_t, float>> keys; float frame; int m; };
    const Case cases[] = {
        {{{0, 0}, {100, 1}}, 50.0f, 127},    // fading out: half way
        {{{0, 0}, {100, 1}}, 100.0f, 0},     // black at the end key
        {{{0, 1}, {100, 0}}, 0.0f, 0},       // fading in: black at the first key
        {{{0, 1}, {100, 0}}, 100.0f, 255},
        {{{0, 1}, {100, 1}}, 50.0f, -1},     // equal values never darken
        {{{10, 0}, {100, 1}}, 5.0f, -1},     // before the first key
        {{{0, 1}, {100, 0}}, 150.0f, -1},    // after the last key with value 0
        {{{0, 0}, {100, 1}}, 550.0f, 127},   // after a last key of 1: ramps in until lastFrame 1000
        {{{0, 0}, {0, 1}}, 0.0f, -1},        // a zero-length segment leaves the picture alone
    };
    // A new scene is built for each case, so no key storage is shared between cases.
    for (const Case& c : cases) {
        FadeScene s(c.keys);
        EXPECT_EQ(FadeBrightness(&s.scene, c.frame), c.m) << "frame " << c.frame;
    }
}

TEST(Fade, SceneWithoutTrackIsUntouched)
{
    SceneInfo scene{};
    EXPECT_EQ(FadeBrightness(&scene, 10.0f), -1);
}

TEST(Fade, MultipliesEveryByte)
{
    TestFrame tf(8, 2);
    // These are the 16 pixels of the 8 x 2 frame, covering a mix of byte values in every lane.
    for (int i = 0; i < 16; i++) frame.frameBuffer[i] = 0xFFFF8001u + i;
    FadeScene s({{0, 0}, {100, 1}});
    ApplyFade(&s.scene, 50.0f);
    for (int i = 0; i < 16; i++) {
        const uint32_t p = 0xFFFF8001u + i;
        uint32_t want = 0;
        // For example, a byte of 0xFF with m = 127 gives 32385 >> 8 = 126.
        for (int b = 0; b < 32; b += 8) want |= ((((p >> b) & 0xFF) * 127) >> 8) << b;
        EXPECT_EQ(frame.frameBuffer[i], want);
    }
    // m = 255 turns 255 into 254.
    uint32_t white = 0xFFFFFFFFu;
    // 255 x 255 = 65025, and 65025 >> 8 = 254, so full white is never kept at m = 255.
    FadePixels(&white, 1, 255);
    EXPECT_EQ(white, 0xFEFEFEFEu);
}

TEST(Fade, PackedMatchesScalar)
{
    std::mt19937 rng(7);
    // Short, odd and long runs compare the packed path with the scalar one wherever a run ends
    // mid-group.
    for (int len : {1, 3, 4, 7, 64, 1001}) {
        std::vector<uint32_t> a(len), b;
        for (auto& p : a) p = rng();
        b = a;
        const uint32_t m = rng() & 255;
        FadePixels(a.data(), len, m);
        FadePixelsScalar(b.data(), len, m);
        EXPECT_EQ(a, b) << "length " << len;
    }
}

TEST(Blur, WeightFromTrack)
{
    struct Case { float value; int n; };
    // Track values truncate toward zero, so 19.7 gives 19; 20 is the largest weight; 20.5 gives -1
    // (off); zero and negative values give 0.
    const Case cases[] = {{19.7f, 19}, {20.0f, 20}, {20.5f, -1}, {0.0f, 0}, {-3.0f, 0}, {7.9f, 7}};
    for (const Case& c : cases) {
        FloatKey key{};
        key.value = c.value;
        Track track{};
        track.keyCount = 1;
        track.keys = &key;
        SceneInfo scene{};
        scene.blurTrack = &track;
        EXPECT_EQ(BlurWeight(&scene, 5.0f), c.n) << c.value;
    }
    SceneInfo none{};
    EXPECT_EQ(BlurWeight(&none, 5.0f), -1);   // default 250 switches it off
}

// Straightforward two-dimensional blur with the same edge rules.
std::vector<uint32_t> ReferenceBlur(const std::vector<uint32_t>& mem, int w, int h, int n)
{
    // hsum adds one byte lane of a pixel and its left and right neighbours. At a row's left end it
    // takes the previous word, or on row 0 the pixel itself; at the right end it takes the pixel
    // itself, or on row 0 the first pixel of row 1.
    auto px = [&](long i) { return mem[(size_t)i]; };
    auto hsum = [&](int y, int x, int lane) {
        const long base = (long)y * w;
        const long left = x > 0 ? base + x - 1 : (y == 0 ? base : base - 1);
        const long right = x < w - 1 ? base + x + 1 : (y == 0 ? base + w : base + x);
        return ((px(left) >> (lane * 8)) & 0xFF) + ((px(base + x) >> (lane * 8)) & 0xFF) +
               ((px(right) >> (lane * 8)) & 0xFF);
    };
    std::vector<uint32_t> out(mem.begin(), mem.begin() + (size_t)w * h);
    // The weights add up to n + 9 (n at the centre plus three rows of three), so r is their
    // reciprocal in 16.16. For n = 0, r = 7281.
    const uint32_t r = 65536 / (n + 9);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t p = 0;
            for (int lane = 0; lane < 4; lane++) {
                const uint32_t sum = n * ((mem[(size_t)y * w + x] >> (lane * 8)) & 0xFF) +
                                     hsum(y > 0 ? y - 1 : 0, x, lane) + hsum(y, x, lane) + hsum(y + 1, x, lane);
                p |= std::min<uint32_t>((sum * r) >> 16, 255) << (lane * 8);
            }
            out[(size_t)y * w + x] = p;
        }
    return out;
}

TEST(Blur, MatchesTwoDimensionalReference)
{
    std::mt19937 rng(3);
    const int w = 10, h = 6;
    for (int n : {0, 1, 19, 20}) {
        // Two spare rows are added so that reading below the last row stays inside the vector.
        std::vector<uint32_t> mem((size_t)w * (h + 2));
        for (auto& p : mem) p = rng();
        const auto want = ReferenceBlur(mem, w, h, n);
        std::vector<uint16_t> scratch((size_t)w * 12);
        BlurPlane(mem.data(), w, h, n, scratch.data());
        EXPECT_TRUE(std::equal(want.begin(), want.end(), mem.begin())) << "n " << n;
    }
}

TEST(Blur, PackedMatchesScalar)
{
    std::mt19937 rng(9);
    for (int w : {1, 2, 3, 7, 10, 500})
        for (int n : {0, 5, 20}) {
            const int h = 5;
            std::vector<uint32_t> a((size_t)w * (h + 2));
            for (auto& p : a) p = rng();
            std::vector<uint32_t> b = a;
            std::vector<uint16_t> scratch((size_t)w * 12);
            BlurPlane(a.data(), w, h, n, scratch.data());
            BlurPlaneScalar(b.data(), w, h, n, scratch.data());
            EXPECT_EQ(a, b) << "width " << w << " n " << n;
        }
}

TEST(Blur, UniformPictureStaysUniformAwayFromTheBottom)
{
    TestFrame tf(16, 8);
    for (int i = 0; i < 16 * 8; i++) frame.frameBuffer[i] = 0x00646464;
    std::vector<uint16_t> scratch(16 * 12);
    BlurPlane(frame.frameBuffer, 16, 8, 0, scratch.data());
    const uint32_t inner = tf.at(5, 3);
    EXPECT_EQ(inner, 0x00636363u);   // 900 x 7281 >> 16 = 99
    // Rows 0 to 6 keep the inner value, because each of them reads only rows of the same colour.
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 16; x++) EXPECT_EQ(tf.at(x, y), inner) << x << "," << y;
    // The bottom row mixes with the zeroed memory after the plane.
    EXPECT_LT(tf.at(5, 7) & 0xFF, inner & 0xFF);
}

}  // namespace
