/*
 * Tests the credits part: the wipe table built by MakeWipeTable, and DrawCredits choosing a still
 * picture or a wipe from the frame time. It also checks where DrawCredits writes in frames of
 * other sizes, and the packed WipePixels against its scalar form. The fixture builds the table and
 * points every picture slot at a uniform image whose colour is 0x00102040 times the slot number
 * plus one. TearDown nulls the slots so no pointer into the freed vectors remains.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/counters.h"
#include "effects_fixture.h"
#include "parts/credits.h"

namespace {

// For example, 0x00102040 weighted by 128 gives 0x00081020.
uint32_t Scaled(uint32_t pixel, uint32_t w)   // every byte (b * w) >> 8
{
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) out |= ((((pixel >> s) & 0xFF) * w) >> 8) << s;
    return out;
}

struct CreditsFixture : ::testing::Test {
    std::vector<std::vector<Texel>> pictures;
    void SetUp() override
    {
        MakeWipeTable();
        credits.creditsWiping = 0;
        for (int i = 0; i < creditsImageCount; ++i) {
            pictures.emplace_back(creditsWidth * creditsHeight, 0x00102040u * (uint32_t)(i + 1));
            credits.creditsImages[i] = pictures.back().data();
        }
    }
    void TearDown() override
    {
        for (auto& image : credits.creditsImages) image = nullptr;
    }
};

}  // namespace

TEST_F(CreditsFixture, WipeTableRamp)
{
    struct Case { int index; uint32_t value; };
    // Entries 0 to 499 are fully on, 500 to 999 fall from 0x00FFFFFF towards 0 (0x7F halfway at
    // 750), and from 1000 on they are zero.
    const Case cases[] = {{0, 0xFFFFFFFF}, {499, 0xFFFFFFFF}, {500, 0x00FFFFFF}, {750, 0x007F7F7F},
                          {999, 0x00000000}, {1000, 0}, {1499, 0}};
    for (const Case& c : cases) EXPECT_EQ(credits.wipeTable[c.index], c.value) << c.index;
}

TEST_F(CreditsFixture, PicturesAndWipesAlongTheFrames)
{
    TestFrame fb;
    const uint32_t p0 = pictures[0][0], p1 = pictures[1][0];
    const uint32_t p4 = pictures[4][0], p5 = pictures[5][0];
    struct Case { float frame; int wiping; int column; uint32_t expected; };
    // In these cases a wipe from picture i to i + 1 covers frames 1000 + 2000i up to 2000 + 2000i.
    // For example, 9500 lies in the wipe from 4 to 5, and frames outside the spans show a still
    // picture.
    const Case cases[] = {
        {999.9f, 0, 250, p0},
        {1000.0f, 1, 0, Scaled(p0, 255) & 0xFFFFFF},       // r = 0: the outgoing picture only
        {1000.0f, 1, 499, Scaled(p0, 255) & 0xFFFFFF},
        {1500.0f, 1, 0, Scaled(p1, 255) & 0xFFFFFF},       // r = 500: all on the ramp, column 0 incoming
        {1500.0f, 1, 250, (Scaled(p1, 127) + Scaled(p0, 128)) & 0xFFFFFF},
        {1500.0f, 1, 499, Scaled(p0, 255) & 0xFFFFFF},     // almost only the outgoing picture
        {1999.9f, 1, 0, Scaled(p1, 255)},                  // r = 999: incoming nearly everywhere
        {1999.9f, 1, 499, Scaled(p1, 255)},
        {2000.0f, 0, 250, p1},
        {9500.0f, 1, 250, (Scaled(p5, 127) + Scaled(p4, 128)) & 0xFFFFFF},
        {10000.0f, 0, 250, p5},
    };
    for (const Case& c : cases) {
        // Marks the 500 x 300 plane so every compared pixel must have been written by this call.
        std::fill(fb.block.begin(), fb.block.begin() + 150000, 0x55555555u);
        const uint64_t wipesBefore = counters.value[CountCreditsWipes];
        DrawCredits(frame.frameBuffer, c.frame);
        EXPECT_EQ(credits.creditsWiping, c.wiping) << c.frame;
        EXPECT_EQ(fb.at(c.column, 150) & 0xFFFFFF, c.expected & 0xFFFFFF) << c.frame << " column " << c.column;
        // The pictures are uniform, so the bottom row matching the top shows the whole height was
        // drawn alike.
        EXPECT_EQ(fb.at(c.column, 299), fb.at(c.column, 0)) << c.frame;
        // The wipe counter rises by one only on frames that wipe.
        EXPECT_EQ(counters.value[CountCreditsWipes] - wipesBefore, (uint64_t)c.wiping) << c.frame;
    }
}

TEST_F(CreditsFixture, AfterTheLastRangeOnlyAnUnfinishedWipeIsRedrawn)
{
    TestFrame fb;
    const uint32_t p4 = pictures[4][0], p5 = pictures[5][0];
    // Past the final range a plain copy is drawn and wiping clears, so the next call leaves the
    // plane alone.
    DrawCredits(frame.frameBuffer, 10500.0f);            // a copy: wiping ends
    std::fill(fb.block.begin(), fb.block.begin() + 150000, 0x55555555u);
    DrawCredits(frame.frameBuffer, 11000.0f);
    EXPECT_EQ(fb.at(10, 10), 0x55555555u) << "plane left unchanged";

    DrawCredits(frame.frameBuffer, 9700.0f);             // a wipe, then a jump past the end
    DrawCredits(frame.frameBuffer, 11500.0f);            // t = 10500: r = 500
    EXPECT_EQ(credits.creditsWiping, 1);
    EXPECT_EQ(fb.at(250, 10) & 0xFFFFFF, (Scaled(p5, 127) + Scaled(p4, 128)) & 0xFFFFFF);
}

TEST_F(CreditsFixture, OtherFrameSizesStayInsideTheColourPlane)
{
    // Picture 0 names its rows in blue, picture 1 its columns.
    for (int y = 0; y < creditsHeight; ++y)
        for (int x = 0; x < creditsWidth; ++x) {
            // Blue carries the picture row and green the column, so each output pixel shows where
            // it was read from.
            pictures[0][y * creditsWidth + x] = (uint32_t)y;
            pictures[1][y * creditsWidth + x] = (uint32_t)x << 8;
        }
    struct Case { int width, height; float frame; };
    const Case cases[] = {{500, 150, 500.0f}, {500, 150, 1500.0f}, {320, 200, 500.0f}, {640, 400, 1700.0f}};
    for (const Case& c : cases) {
        TestFrame fb(c.width, c.height);
        const size_t plane = (size_t)c.width * c.height;
        // Every word past width x height must keep the marker and every word inside must change.
        std::fill(fb.block.begin(), fb.block.begin() + 480000, 0x77777777u);
        DrawCredits(frame.frameBuffer, c.frame);
        for (size_t i = plane; i < 480000; ++i) ASSERT_EQ(fb.block[i], 0x77777777u) << c.width << "x" << c.height;
        for (size_t i = 0; i < plane; ++i) ASSERT_NE(fb.block[i], 0x77777777u) << c.width << "x" << c.height;
        if (c.width == 500 && c.height == 150 && c.frame < 1000.0f) {
            // At 500 x 150, frame rows 1 and 149 show picture rows 2 and 298.
            EXPECT_EQ(fb.at(0, 1), 2u) << "interlaced: every second picture row";
            EXPECT_EQ(fb.at(0, 149), 298u);
        }
    }
}

TEST(CreditsWipe, PackedWipeMatchesScalarReference)
{
    MakeWipeTable();
    std::mt19937 random(11);
    std::vector<uint32_t> a(503), b(503);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = random();
        b[i] = random();
    }
    // Offsets 1, 38 and so on up to 1000 slide the 499-entry window across the full, ramp and zero
    // regions of the table.
    for (int offset = 1; offset <= 1000; offset += 37) {
        std::vector<uint32_t> packed(a.size()), scalar(a.size());
        WipePixels(packed.data(), a.data(), b.data(), credits.wipeTable + offset, 499);
        WipePixelsScalar(scalar.data(), a.data(), b.data(), credits.wipeTable + offset, 499);
        ASSERT_EQ(packed, scalar) << "offset " << offset;
    }
}
