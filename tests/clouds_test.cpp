/*
 * Tests the cloud effect. StepClouds advances a wrapping position and a rotating ring of layer
 * centres from the frame time. DrawCloudLayer and AddCloudLayer sample a 512-square source into a
 * 256-square destination at a clamped intensity. UpdateClouds sums three layers from two
 * photographs, and the packed saturating add is checked against its scalar form. The fixture
 * resets the global clouds state and hooks its three buffers in before each test, so every test
 * begins with a first StepClouds call and no tracks.
 */
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <vector>

#include "effects/clouds.h"
#include "scene/scene.h"

namespace {

// The per-byte dimming a full-intensity layer is expected to apply: 255 becomes 254, 16 becomes
// 15.
uint32_t Dim255(uint32_t byte) { return (byte * 255) >> 8; }

// Source texel naming its column and row: low bytes in blue and green, high bits in red.
uint32_t SourceLabel(uint32_t column, uint32_t row)
{
    // Bit 8 of the column goes to bit 16 and bit 8 of the row to bit 17, so all 512 x 512 texels
    // differ; column 384, row 384 gives 0x038080.
    return (((column >> 8) | ((row >> 8) << 1)) << 16) | ((row & 255) << 8) | (column & 255);
}
uint32_t DimmedLabel(uint32_t column, uint32_t row)
{
    const uint32_t t = SourceLabel(column, row);
    // Dims each of the three low bytes and leaves the fourth zero, as a scale-1, intensity-1 draw
    // writes it.
    return (Dim255(t >> 16) << 16) | (Dim255((t >> 8) & 255) << 8) | Dim255(t & 255);
}

struct CloudFixture : ::testing::Test {
    std::vector<Texel> a = std::vector<Texel>(512 * 512, 0x00101010);
    std::vector<Texel> b = std::vector<Texel>(512 * 512, 0x00202020);
    // The destination starts as a marker, so a pixel the code under test never wrote would fail
    // the comparisons.
    std::vector<Texel> out = std::vector<Texel>(256 * 256, 0xDEADBEEF);
    void SetUp() override
    {
        ResetClouds();
        clouds.cloudImageA = a.data();
        clouds.cloudImageB = b.data();
        clouds.destination = out.data();
        // The step table below relies on both tracks being null; its comment calls that speed 1
        // with no fade track.
        effectTracks.cloudFadeTrack = effectTracks.cloudSpeedTrack = nullptr;
    }
    // Resets the state so its pointers into the fixture's vectors do not outlive them.
    void TearDown() override { clouds = CloudState{}; }
};

}  // namespace

TEST_F(CloudFixture, PositionWrapsTurnTheRingAndSwap)
{
    // Frames fed in order with speed 1, fade factor 1.5 and no fade track.
    struct Step { float frame; float position; int swap; float ringAt2; };
    // Trace: 530 adds 30; 561 adds 31 for 61, which wraps once to 1; 691 adds 130 for 131, which
    // wraps twice to 11, and the two flips leave swap at 1.
    const Step steps[] = {
        {500.0f, 0.0f, 0, 0.1f},    // first call: the last frame becomes 500
        {530.0f, 30.0f, 0, 0.1f},
        {561.0f, 1.0f, 1, 0.7f},    // past 60: wraps, turns, swaps
        {691.0f, 11.0f, 1, 0.3f},   // 130 at once: two wraps, the swap back where it was
    };
    for (const Step& s : steps) {
        const CloudLayers layers = StepClouds(s.frame, 1.5f);
        EXPECT_FLOAT_EQ(clouds.cloudPosition, s.position) << s.frame;
        EXPECT_EQ(clouds.cloudSwap, s.swap) << s.frame;
        EXPECT_EQ(layers.swapped, s.swap) << s.frame;
        EXPECT_FLOAT_EQ(clouds.cloudRing[2], s.ringAt2) << s.frame;
        EXPECT_FLOAT_EQ(clouds.cloudLastFrame, s.frame);
    }
}

TEST_F(CloudFixture, LayerScalesAndIntensities)
{
    // Given as bit patterns so the checks below can compare for exact equality rather than within
    // a tolerance.
    const float third = std::bit_cast<float>(0xBC888889u);
    const float k = std::bit_cast<float>(0x3BEED150u);
    const float c = std::bit_cast<float>(0x3EDC28F6u);
    CloudLayers layers = StepClouds(500.0f, 1.5f);
    // At position 0 the far, middle and near scales are 3, 2 and 1. The far layer is invisible,
    // and the other two share the same intensity times the fade factor.
    EXPECT_EQ(layers.scale[0], 3.0f);
    EXPECT_EQ(layers.scale[1], 2.0f);
    EXPECT_EQ(layers.scale[2], 1.0f);
    EXPECT_EQ(layers.intensity[0], 0.0f);
    EXPECT_EQ(layers.intensity[1], (float)((double)c * 1.5));
    EXPECT_EQ(layers.intensity[2], (float)((double)c * 1.5));
    // Initial ring: far, middle and near centres in source pixels.
    const float centres[3][2] = {{12.8f, 25.6f}, {25.6f, 115.2f}, {115.2f, 42.24f}};
    for (int i = 0; i < 3; ++i) {
        // Centres are fractions of the source; times 128 they give pixels, for example 0.1 x 128 =
        // 12.8.
        EXPECT_FLOAT_EQ(layers.centreU[i] * 128.0f, centres[i][0]) << i;
        EXPECT_FLOAT_EQ(layers.centreV[i] * 128.0f, centres[i][1]) << i;
    }

    layers = StepClouds(561.0f, 1.5f);   // position 61 wraps to 1
    // One unit of position moves all three scales by the same offset.
    EXPECT_EQ(layers.scale[0], (float)((double)third + 3.0));
    EXPECT_NEAR(layers.scale[0], 2.98333f, 1e-5);
    EXPECT_NEAR(layers.scale[1], 1.98333f, 1e-5);
    EXPECT_NEAR(layers.scale[2], 0.98333f, 1e-5);
    EXPECT_EQ(layers.intensity[0], (float)((double)k * 1.5));
    // The far layer gains what the near one loses.
    EXPECT_EQ(layers.intensity[2], (float)(((double)c - (double)k) * 1.5));
    EXPECT_FLOAT_EQ(layers.centreU[0], 0.7f) << "the ring turned one place";
}

TEST_F(CloudFixture, LayerGeometryAndIntensity)
{
    std::vector<Texel> labelled(512 * 512);
    for (uint32_t i = 0; i < labelled.size(); ++i) labelled[i] = SourceLabel(i % 512, i / 512);
    struct Case { const char* what; float scale, cu, cv; int x, y; uint32_t column, row; };
    // Traces: at scale 1, destination (128,128) reads source (cu x 128, cv x 128) = (64,64).
    // Columns advance two per two pixels, so x = 129 repeats column 64. At scale 2, (130,129)
    // reads (68,66). With centre 0, pixel (0,0) reads 128 before it, which wraps to 384.
    const Case cases[] = {
        {"centre shows (cu, cv) * 128", 1.0f, 0.5f, 0.5f, 128, 128, 64, 64},
        {"one pixel is one source row at scale 1", 1.0f, 0.5f, 0.5f, 128, 130, 64, 66},
        {"odd source columns are skipped", 1.0f, 0.5f, 0.5f, 129, 128, 64, 64},
        {"the next even column", 1.0f, 0.5f, 0.5f, 130, 128, 66, 64},
        {"scale 2 steps two source pixels", 2.0f, 0.5f, 0.5f, 130, 129, 68, 66},
        {"the source wraps at 512", 1.0f, 0.0f, 0.0f, 0, 0, 384, 384},
    };
    for (const Case& c : cases) {
        DrawCloudLayer(labelled.data(), out.data(), c.scale, c.scale, c.cu, c.cv, 1.0f);
        EXPECT_EQ(out[c.y * 256 + c.x], DimmedLabel(c.column, c.row)) << c.what;
    }
    // scale 0.5 magnifies: neighbours share a source texel.
    DrawCloudLayer(labelled.data(), out.data(), 0.5f, 0.5f, 0.5f, 0.5f, 1.0f);
    EXPECT_EQ(out[128 * 256 + 128], out[128 * 256 + 129]);
}

TEST_F(CloudFixture, IntensityClampAndSaturatingAdd)
{
    // A white source makes the result depend only on the intensity byte a, giving (255 x a) >> 8
    // per byte: 254 for a = 255 and 126 for a = 127.
    const std::vector<Texel> white(512 * 512, 0xFFFFFFFF);
    struct Case { float intensity; uint32_t before; bool add; uint32_t expected; };
    const Case cases[] = {
        {1.29f, 0, false, 0x00FEFEFE},          // above 1 clamps to a = 255; fourth byte 0
        {0.5f, 0, false, 0x007E7E7E},           // a = 127
        {-0.2f, 0x12345678, false, 0x00000000}, // below 0: black
        {1.0f, 0x00F0F0F0, true, 0x00FFFFFF},   // saturates at 255
        {0.0f, 0x00102030, true, 0x00102030},
    };
    for (const Case& c : cases) {
        // Prefilling shows both paths: Draw overwrites, Add saturates (0xF0 + 254 caps at 0xFF),
        // and intensity 0 adds nothing.
        std::fill(out.begin(), out.end(), c.before);
        if (c.add) AddCloudLayer(white.data(), out.data(), 1.0f, 1.0f, 0.3f, 0.3f, c.intensity);
        else DrawCloudLayer(white.data(), out.data(), 1.0f, 1.0f, 0.3f, 0.3f, c.intensity);
        EXPECT_EQ(out[1000], c.expected) << c.intensity;
    }
}

TEST_F(CloudFixture, UpdateSumsThreeLayersAndSwapsThePhotographs)
{
    // Uniform photographs 0x10 and 0x20, fade factor 1: at position 30 the far
    // layer has a = 55, the middle 109, the near 53.
    UpdateClouds(100.0f, 1.0f);
    UpdateClouds(130.0f, 1.0f);
    EXPECT_EQ(out[0], 0x00131313u) << "3 + 13 + 3";
    UpdateClouds(220.0f, 1.0f);      // position 120: one wrap leaves exactly 60
    EXPECT_FLOAT_EQ(clouds.cloudPosition, 60.0f);
    // The frame goes back 30 with no wrap. The earlier wrap left swap at 1, so far and near now
    // read 0x20 (6 each) and the middle 0x10 (6).
    UpdateClouds(190.0f, 1.0f);      // back to 30, with the photographs exchanged
    EXPECT_EQ(clouds.cloudSwap, 1);
    EXPECT_EQ(out[0], 0x00121212u) << "6 + 6 + 6";
}

TEST_F(CloudFixture, WildSpeedDoesNotHang)
{
    FloatKey key{};
    // An enormous speed gives a step far larger than the wrap width; the test requires only that
    // StepClouds returns with the position at most 60.
    key.value = 1.0e30f;
    Track track{};
    track.keyCount = 1;
    track.keys = &key;
    effectTracks.cloudSpeedTrack = &track;
    StepClouds(10.0f, 1.0f);
    StepClouds(20.0f, 1.0f);
    EXPECT_LE(clouds.cloudPosition, 60.0f);
    // Cleared before the local track goes out of scope.
    effectTracks.cloudSpeedTrack = nullptr;
}

TEST(CloudAdd, PackedAddMatchesScalarReference)
{
    std::mt19937 random(3);
    // A length of 259 is odd, so the tail after any packed group size is compared too.
    std::vector<uint32_t> a(259), b(259);
    for (int round = 0; round < 20; ++round) {
        for (size_t i = 0; i < a.size(); ++i) {
            a[i] = random();
            // Even rounds use full random bytes; odd rounds mask b to 7 bits per byte, so more
            // sums stay below saturation.
            b[i] = random() & (round % 2 ? 0x7F7F7F7Fu : 0xFFFFFFFFu);
        }
        std::vector<uint32_t> packed = a, scalar = a;
        AddSaturatedPixels(packed.data(), b.data(), packed.size());
        AddSaturatedPixelsScalar(scalar.data(), b.data(), scalar.size());
        ASSERT_EQ(packed, scalar) << round;
    }
}
