// The zoomer's blur at frames of other sizes: its reach follows the picture,
// the packed loops match the plain ones, and neither bands nor threads
// change a pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "anim/track.h"
#include "core/frame.h"
#include "core/workers.h"
#include "effects/fadeblur.h"
#include "scene/scene.h"

namespace {

// A frame of width x height in a block of our own, as AllocateFrame lays it out.
struct SizedFrame {
    std::vector<uint32_t> block;
    SizedFrame(int width, int height)
    {
        // SetFrameSize's result is divided by four for the uint32_t words, plus one word so that a
        // size that is not a multiple of four still fits.
        block.assign(SetFrameSize(width, height) / 4 + 1, 0);
        frame.frameBuffer = block.data();
    }
    // Puts the shared frame back to the 500 x 300 values and drops the workers and the blur
    // scratch, so that the next test starts from the same state whatever size this one used.
    ~SizedFrame()
    {
        frame.depthOffset = depthPlaneOffset;
        frame.sized = false;
        frame.allocatedHeight = 300;
        frame.viewWidth = 500.0;
        frame.viewScale = 1.0f;
        frame.frameBuffer = nullptr;
        SetWorkerCount(0);
        ForgetBlurScratch();
    }
    uint32_t* pixels() { return block.data(); }
};

// A scene whose blur track holds weight n.
struct BlurScene {
    // track.keys and scene.blurTrack point into this object, so a BlurScene must stay where it was
    // built: a copy would still point at the original's key and track.
    FloatKey key{};
    Track track{};
    SceneInfo scene{};
    explicit BlurScene(int n)
    {
        key.value = (float)n;
        track.keyCount = 1;
        track.keys = &key;
        scene.blurTrack = &track;
    }
};

// A fixed seed gives the same pixels on every run, so a failure can be repeated.
std::vector<uint32_t> RandomPixels(size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint32_t> v(count);
    for (auto& p : v) p = rng();
    return v;
}

TEST(BlurReach, BoxIsThreeTimesTheScaleWide)
{
    // width 3 x scale = 2 x radius + 1 + 2 x end / 8
    struct Case { double scale; int radius, end; };
    // At scale 0 the box is empty, so both radius and end come out as zero.
    const Case cases[] = {
        {1.0, 1, 0},      // 3: the 500 x 300 box
        {2.0, 2, 4},      // 6 = 5 + 2 x 4/8
        {3.6, 4, 7},      // 10.8 = 9 + 2 x 7.2/8
        {7.2, 10, 2},     // 21.6 = 21 + 2 x 2.4/8
        {0.64, 0, 4},     // 1.92 = 1 + 2 x 3.68/8
        {100.0, 10, 4},   // held at 21.875 so the 16-bit sums cannot overflow
        {0.0, 0, 0},
    };
    for (const Case& c : cases) {
        const BlurReach r = BlurReachFor(c.scale);
        EXPECT_EQ(r.radius, c.radius) << c.scale;
        EXPECT_EQ(r.end, c.end) << c.scale;
    }
}

// Straightforward weighted sums over the clamped neighbourhood.
TEST(BlurReach, MatchesDirectWeightedSums)
{
    const int w = 23, h = 17;
    const auto source = RandomPixels((size_t)w * h, 4);
    // {0, 4} has only fractional edge taps, {1, 0} is the plain 3 x 3 box, and {2, 4} and {4, 7}
    // have full and fractional taps. Each reach is passed as both of WideBlurRows' reach
    // arguments.
    for (const BlurReach reach : {BlurReach{0, 4}, BlurReach{1, 0}, BlurReach{2, 4}, BlurReach{4, 7}}) {
        for (int n : {0, 20}) {
            auto weight = [&](int d) {
                d = std::abs(d);
                return d <= reach.radius ? 8 : d == reach.radius + 1 ? reach.end : 0;
            };
            // Sum of one axis's weights. For {2, 4} that is 8 x 5 + 2 x 4 = 48; a 2D tap weighs
            // weight(dx) x weight(dy), so the 2D total is 48 squared.
            const int total = 8 * (2 * reach.radius + 1) + 2 * reach.end;
            std::vector<uint32_t> out((size_t)w * h);
            std::vector<uint16_t> scratch(WideBlurScratchWords(w, reach));
            WideBlurRows(source.data(), out.data(), w, h, n, reach, reach, 0, h, scratch.data());
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                    for (int lane = 0; lane < 4; lane++) {
                        long sum = 0;
                        // The loops reach radius + 1 to take in the end taps; clamping repeats the
                        // edge pixels for taps that fall outside the frame.
                        for (int dy = -reach.radius - 1; dy <= reach.radius + 1; dy++)
                            for (int dx = -reach.radius - 1; dx <= reach.radius + 1; dx++) {
                                const int sx = std::clamp(x + dx, 0, w - 1), sy = std::clamp(y + dy, 0, h - 1);
                                sum += (long)weight(dx) * weight(dy) * ((source[(size_t)sy * w + sx] >> (lane * 8)) & 0xFF);
                            }
                        const long centre = (source[(size_t)y * w + x] >> (lane * 8)) & 0xFF;
                        // Box average weighted 9 against the centre weighted n: n = 0 gives the
                        // plain box mean, and n = 20 pulls each pixel toward its own value.
                        const double exact = (9.0 * sum + (double)n * centre * total * total) / ((n + 9.0) * total * total);
                        const int got = (int)((out[(size_t)y * w + x] >> (lane * 8)) & 0xFF);
                        // One rounding in single precision: the floor, or one below it
                        // when the exact value is a whole number.
                        const int floor = (int)std::floor(exact);
                        // The whole-number test allows for float error near an integer, where
                        // single-precision math can land just below it.
                        const bool whole = exact - floor < 1e-4;
                        EXPECT_TRUE(got == floor || (whole && got == floor - 1))
                            << x << "," << y << " lane " << lane << " got " << got << " want " << exact;
                    }
        }
    }
}

TEST(BlurReach, PackedMatchesScalarAndBandsDoNotMatter)
{
    // At widths 1 to 3 a radius of 10 clamps on both sides of every row; the wider widths also
    // test longer rows.
    for (int w : {1, 2, 3, 7, 64, 101})
        for (const BlurReach reach : {BlurReach{0, 4}, BlurReach{2, 4}, BlurReach{10, 4}}) {
            const int h = 29;
            const auto source = RandomPixels((size_t)w * h, (unsigned)(w * 31 + reach.radius));
            // One scratch buffer serves every call below, so no result may depend on what an
            // earlier call left in it.
            std::vector<uint16_t> scratch(WideBlurScratchWords(w, reach));
            for (int n : {0, 7, 20}) {
                std::vector<uint32_t> packed((size_t)w * h), plain((size_t)w * h), banded((size_t)w * h);
                WideBlurRows(source.data(), packed.data(), w, h, n, reach, BlurReach{1, 3}, 0, h, scratch.data());
                WideBlurRowsScalar(source.data(), plain.data(), w, h, n, reach, BlurReach{1, 3}, 0, h,
                                   scratch.data());
                EXPECT_EQ(packed, plain) << "width " << w << " radius " << reach.radius << " n " << n;
                // Uneven bands, one of a single row.
                for (auto [first, last] : {std::pair{0, 5}, std::pair{5, 6}, std::pair{6, 20}, std::pair{20, h}})
                    WideBlurRows(source.data(), banded.data(), w, h, n, reach, BlurReach{1, 3}, first, last,
                                 scratch.data());
                EXPECT_EQ(banded, packed) << "width " << w << " radius " << reach.radius << " n " << n;
            }
        }
}

TEST(BlurReach, ThreadCountNeverChangesAPixel)
{
    // Odd sizes, so rows cannot split evenly among 2 or 5 workers.
    const int w = 777, h = 333;
    const auto source = RandomPixels((size_t)w * h, 12);
    BlurScene scene(3);
    std::vector<uint32_t> first;
    for (int threads : {1, 2, 5}) {
        // A new frame for each count; its destructor sets the workers back to 0 and frees the blur
        // scratch.
        SizedFrame f(w, h);
        SetWorkerCount(threads);
        std::copy(source.begin(), source.end(), f.pixels());
        ApplyBlur(&scene.scene, 1.0f);
        std::vector<uint32_t> got(f.pixels(), f.pixels() + source.size());
        // The single-thread run is the reference for the others.
        if (first.empty()) first = got;
        else EXPECT_EQ(got, first) << threads << " threads";
    }
    // Makes sure the blur changed something, so the equal results above are not trivial.
    EXPECT_NE(first, source);
}

// A 500 x 300 picture of thin lines and small squares, and the same picture
// drawn at twice the size.
uint32_t FixturePixel(int x, int y)
{
    // Two-pixel-wide columns every 23 pixels and a one-pixel row every 19; squares of 3 x 3 sit in
    // the corners of 6 x 6 cells whose diagonal index (x/6 + y/6) is a multiple of 5. Lines win
    // where they overlap squares.
    const bool line = x % 23 < 2 || y % 19 == 7;
    const bool square = (x / 6 + y / 6) % 5 == 0 && x % 6 < 3 && y % 6 < 3;
    if (line) return 0x00F0E0D0u;
    if (square) return 0x0030C080u;
    return 0x00102030u;
}

// Mean absolute difference per colour lane over the low three bytes only; b must hold at least as
// many pixels as a.
double MeanDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); i++)
        for (int lane = 0; lane < 3; lane++)
            sum += std::abs((int)((a[i] >> (lane * 8)) & 0xFF) - (int)((b[i] >> (lane * 8)) & 0xFF));
    return sum / ((double)a.size() * 3);
}

TEST(BlurReach, TwiceTheFrameLooksLikeTheFrameScaledByTwo)
{
    for (int n : {0, 8}) {
        BlurScene scene(n);
        // 500 x 300: the blur as it always was.
        std::vector<uint32_t> small(500 * 300);
        {
            SizedFrame f(500, 300);
            for (int y = 0; y < 300; y++)
                for (int x = 0; x < 500; x++) f.pixels()[y * 500 + x] = FixturePixel(x, y);
            ApplyBlur(&scene.scene, 1.0f);
            std::copy(f.pixels(), f.pixels() + small.size(), small.begin());
        }
        // ...bit for bit the 3 x 3 blur (the zero row after the plane included).
        std::vector<uint32_t> old(500 * 301, 0);
        for (int y = 0; y < 300; y++)
            for (int x = 0; x < 500; x++) old[y * 500 + x] = FixturePixel(x, y);
        std::vector<uint16_t> rows(500 * 12);
        BlurPlane(old.data(), 500, 300, n, rows.data());
        old.resize(500 * 300);
        EXPECT_EQ(small, old) << "n " << n;
        // scaled is the small result doubled by nearest pixel. source is the same picture drawn at
        // twice the size, the input the big frame blurs.
        std::vector<uint32_t> scaled(1000 * 600), big(1000 * 600), unscaled(1000 * 600), source(1000 * 600);
        for (int y = 0; y < 600; y++)
            for (int x = 0; x < 1000; x++) {
                scaled[y * 1000 + x] = small[(y / 2) * 500 + x / 2];
                source[y * 1000 + x] = FixturePixel(x / 2, y / 2);
            }
        {
            SizedFrame f(1000, 600);
            std::copy(source.begin(), source.end(), f.pixels());
            ApplyBlur(&scene.scene, 1.0f);
            std::copy(f.pixels(), f.pixels() + big.size(), big.begin());
        }
        // The reach of the 500 x 300 frame at 1000 x 600 (the blur before it followed the size).
        std::vector<uint16_t> scratch(WideBlurScratchWords(1000, {1, 0}));
        // The 3 x 3 reach at 1000 x 600 blurs half as far relative to the picture, which is the
        // fixed reach the following blur must beat.
        WideBlurRows(source.data(), unscaled.data(), 1000, 600, n, {1, 0}, {1, 0}, 0, 600, scratch.data());

        const double following = MeanDifference(big, scaled), fixed = MeanDifference(unscaled, scaled);
        // A reach that follows the size must come out closer to the doubled small result, by at
        // least half, than the fixed reach does, and stay under 6 levels on average.
        EXPECT_LT(following, fixed * 0.5) << "n " << n << ": " << following << " against " << fixed;
        EXPECT_LT(following, 6.0) << "n " << n;
    }
}

}  // namespace
