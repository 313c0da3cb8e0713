/*
 * Tests the crossfade. GetCrossfadeState picks a state from the crossfade track's value, and
 * ApplyCrossfade blends a source plane into the frame buffer with a weight a taken from that
 * value. Each case installs a one-key track through a CrossfadeTrack, which lives only for that
 * loop pass. The expected bytes follow (frame * a + source * (255 - a)) >> 8. For example, at a =
 * 127 blue gives 255 * 127 >> 8 = 126. Separately, the packed blend is checked against the scalar
 * one on random pixels.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "effects/crossfade.h"
#include "effects_fixture.h"
#include "scene/scene.h"

namespace {

// The crossfade track holding one value at every frame.
struct CrossfadeTrack {
    FloatKey key{};
    Track track{};
    explicit CrossfadeTrack(float value)
    {
        key.value = value;
        track.keyCount = 1;
        track.keys = &key;
        // Installs the track globally. The destructor clears the pointer again, so later tests see
        // no track and nothing points at a destroyed key.
        effectTracks.crossfadeTrack = &track;
    }
    ~CrossfadeTrack() { effectTracks.crossfadeTrack = nullptr; }
};

}  // namespace

TEST(Crossfade, StateAndBlendFollowTheTrack)
{
    // Frame bytes 255 and 200, source bytes 0 and 100 (blue and green).
    struct Case { float value; int state; uint32_t blue, green; };
    const Case cases[] = {
        {0.0009f, 0, 0, 0},
        {0.001f, 1, 253, 198},      // a = 254
        {1.0f, 1, 0, 99},           // a = 0: 255/256 of the source
        {1.0001f, 2, 0, 99},        // folded back to 0.9999: a = 0
        {1.5f, 2, 126, 149},        // a = 127: (200 * 127 + 100 * 128) >> 8
        {2.5f, 2, 254, 199},        // d clamped to 1: a = 255
    };
    for (const Case& c : cases) {
        CrossfadeTrack track(c.value);
        // The time argument does not matter here, since a one-key track holds its value at every
        // frame.
        EXPECT_EQ(GetCrossfadeState(10.0f), c.state) << c.value;
        // State 0 (values below 0.001) leaves nothing to blend, so the frame check is skipped.
        if (c.state == 0) continue;
        TestFrame fb;
        // 150000 words are the 500 x 300 plane: blue byte 255 and green 200 in the frame, blue 0
        // and green 100 in the source.
        std::fill(fb.block.begin(), fb.block.begin() + 150000, 0x0000C8FFu);
        const std::vector<uint32_t> source(150000, 0x00006400u);
        ApplyCrossfade(source.data(), 10.0f);
        EXPECT_EQ(fb.at(0, 0) & 0xFF, c.blue) << c.value;
        EXPECT_EQ((fb.at(0, 0) >> 8) & 0xFF, c.green) << c.value;
        // The last pixel equal to the first shows the whole plane was blended with one weight.
        EXPECT_EQ(fb.at(499, 299), fb.at(0, 0)) << c.value;
    }
}

TEST(Crossfade, NoTrackKeepsTheFrameAndCoversOnlyThePlane)
{
    EXPECT_EQ(GetCrossfadeState(50.0f), 0);
    TestFrame fb(500, 150);     // interlaced: half the rows
    std::fill(fb.block.begin(), fb.block.begin() + 150000, 0xFFFFFFFFu);
    const std::vector<uint32_t> source(150000, 0);
    // With no track the blend still runs, at a = 255, and touches only frameWidth x frameHeight =
    // 500 x 150 = 75000 words.
    ApplyCrossfade(source.data(), 50.0f);
    EXPECT_EQ(fb.block[0], 0xFEFEFEFEu) << "white over black at a = 255 gives 254";
    EXPECT_EQ(fb.block[74999], 0xFEFEFEFEu);
    EXPECT_EQ(fb.block[75000], 0xFFFFFFFFu) << "rows past frameHeight stay";
}

TEST(Crossfade, PackedBlendMatchesScalarReference)
{
    // The seed is fixed so failures repeat. The odd count of 1027 pixels also gives the packed
    // code a leftover tail, and a runs from 0 to 255 in steps of 3.
    std::mt19937 random(7);
    std::vector<uint32_t> frame(1027), source(1027);
    for (uint32_t a = 0; a < 256; a += 3) {
        for (size_t i = 0; i < frame.size(); ++i) {
            frame[i] = random();
            source[i] = random();
        }
        std::vector<uint32_t> packed = frame, scalar = frame;
        CrossfadePixels(packed.data(), source.data(), packed.size(), a);
        CrossfadePixelsScalar(scalar.data(), source.data(), scalar.size(), a);
        ASSERT_EQ(packed, scalar) << "a = " << a;
    }
}
