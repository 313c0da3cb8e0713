// Every screen pass outside the polygon fillers, at every vector level this
// machine runs: the same bytes as the plain loop, over runs of every length
// from 0 to 40 and long ones, starts at every alignment, pixels full of the
// byte values where saturation and rounding turn (0, 1, 127, 128, 254, 255),
// and nothing written past the run (the buffers are compared whole).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "effects/clouds.h"
#include "effects/crossfade.h"
#include "effects/fadeblur.h"
#include "effects/zoomfill.h"
#include "parts/credits.h"
#include "tests/simd_levels.h"
#include "video/convert.h"
#include "video/yuv.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t EdgyPixel(std::mt19937& random)
{
    // The low bit of r picks either one of these six values, by (r >> 1) % 6, or an ordinary byte
    // from bits 8 to 15.
    static const uint8_t edges[] = {0, 1, 127, 128, 254, 255};
    uint32_t p = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t r = random();
        p |= (r & 1 ? edges[(r >> 1) % 6] : (r >> 8) & 0xFF) << shift;
    }
    return p;
}

std::vector<uint32_t> Pixels(std::mt19937& random, size_t count)
{
    std::vector<uint32_t> pixels(count);
    for (uint32_t& p : pixels) p = EdgyPixel(random);
    return pixels;
}

// A weight at one of its ends or the middle, or anywhere between.
uint32_t EdgyWeight(std::mt19937& random, uint32_t top)
{
    // Example: top 255 gives 0, 1, 127, 128, 254, 255. The other half of the draws are spread over
    // 0 to top.
    const uint32_t edges[] = {0, 1, top / 2, top / 2 + 1, top - 1, top};
    const uint32_t r = random();
    return r & 1 ? edges[(r >> 1) % 6] : (r >> 4) % (top + 1);
}

template <class T>
Bytes AsBytes(const std::vector<T>& v)
{
    Bytes b(v.size() * sizeof(T));
    // The copy is skipped for an empty vector, whose data() may be null.
    if (!b.empty()) std::memcpy(b.data(), v.data(), b.size());
    return b;
}

// Guard pixels after every run.
constexpr size_t guard = 9;

// One pass over a run of `length` starting `offset` elements into its buffers,
// with inputs drawn from `random`; returns every byte it may have touched.
using Pass = std::function<Bytes(std::mt19937& random, int length, int offset)>;

struct LoopCase {
    const char* name;
    Pass pass;
};

Bytes Converted(int index, int bytesPerPixel, std::mt19937& random, int length, int offset)
{
    const auto source = Pixels(random, (size_t)length + offset + guard);
    // The output is prefilled with 0xEE and has 64 spare bytes. It starts offset bytes in, not
    // offset pixels.
    Bytes out((size_t)(length + offset) * bytesPerPixel + 64, 0xEE);
    rowConverters[index](source.data() + offset, out.data() + offset, length);
    return out;
}

const LoopCase loopCases[] = {
    {"fade", [](std::mt19937& random, int length, int offset) {
         auto pixels = Pixels(random, (size_t)length + offset + guard);
         FadePixels(pixels.data() + offset, (size_t)length, EdgyWeight(random, 255));
         return AsBytes(pixels);
     }},
    {"crossfade", [](std::mt19937& random, int length, int offset) {
         auto pixels = Pixels(random, (size_t)length + offset + guard);
         const auto source = Pixels(random, (size_t)length + 4 + guard);
         // The source alignment is (offset + 1) % 4, so source and destination are never aligned
         // alike: offset 0 reads from element 1.
         CrossfadePixels(pixels.data() + offset, source.data() + (offset + 1) % 4, (size_t)length,
                         EdgyWeight(random, 255));
         return AsBytes(pixels);
     }},
    {"cloud add", [](std::mt19937& random, int length, int offset) {
         auto pixels = Pixels(random, (size_t)length + offset + guard);
         const auto source = Pixels(random, (size_t)length + 4 + guard);
         // The source start moves the opposite way to the destination, from 3 down to 0.
         AddSaturatedPixels(pixels.data() + offset, source.data() + 3 - offset, (size_t)length);
         return AsBytes(pixels);
     }},
    {"credits wipe", [](std::mt19937& random, int length, int offset) {
         // The known fill shows any pixel outside the run. a, b and mask each start at a different
         // alignment.
         std::vector<uint32_t> out((size_t)length + offset + guard, 0x5A5A5A5Au);
         const auto a = Pixels(random, (size_t)length + 4), b = Pixels(random, (size_t)length + 4);
         const auto mask = Pixels(random, (size_t)length + 4);
         WipePixels(out.data() + offset, a.data() + (offset + 1) % 4, b.data() + (offset + 2) % 4,
                    mask.data() + (offset + 3) % 4, (size_t)length);
         return AsBytes(out);
     }},
    {"blur", [](std::mt19937& random, int length, int offset) {
         // The row below the last is read from the memory after the plane.
         const int width = length + 1, height = 1 + length % 4;
         // Two rows beyond height are allocated, so the read past the last row stays inside the
         // vector. Example: length 5 gives width 6, height 2 and 24 + offset pixels.
         auto plane = Pixels(random, (size_t)width * (height + 2) + offset);
         std::vector<uint16_t> scratch((size_t)width * 12);
         BlurPlane(plane.data() + offset, width, height, (int)EdgyWeight(random, 20), scratch.data());
         return AsBytes(plane);
     }},
    {"wide blur", [](std::mt19937& random, int length, int offset) {
         const BlurReach reaches[] = {{0, 0}, {0, 4}, {1, 3}, {3, 7}, {10, 4}};
         // The two reaches are drawn independently, so zero and wide reaches meet in both
         // directions.
         const BlurReach across = reaches[random() % 5], down = reaches[random() % 5];
         const int width = length + 1, height = 2 + length % 5;
         const auto source = Pixels(random, (size_t)width * height + offset);
         std::vector<uint32_t> out((size_t)width * height + guard, 0x5A5A5A5Au);
         std::vector<uint16_t> scratch(WideBlurScratchWords(width, across));
         // A band that starts below the top.
         WideBlurRows(source.data() + offset, out.data(), width, height, (int)EdgyWeight(random, 20), across, down,
                      height / 3, height, scratch.data());
         return AsBytes(out);
     }},
    {"bilinear", [](std::mt19937& random, int length, int) {
         // This pass ignores offset. Texels 0, 1, 512 and 513 are redrawn before each call so
         // every blend meets edge values, with both weights in 0 to 32767.
         std::vector<uint32_t> out((size_t)length);
         auto texels = Pixels(random, 1024);
         for (uint32_t& p : out) {
             for (int k : {0, 1, 512, 513}) texels[k] = EdgyPixel(random);
             p = BilinearBlendPacked(texels.data(), (int32_t)EdgyWeight(random, 32767),
                                     (int32_t)EdgyWeight(random, 32767));
         }
         return AsBytes(out);
     }},
    {"BGR555", [](std::mt19937& r, int n, int o) { return Converted(IndexBgr555, 2, r, n, o); }},
    {"RGB555", [](std::mt19937& r, int n, int o) { return Converted(IndexRgb555, 2, r, n, o); }},
    {"BGR565", [](std::mt19937& r, int n, int o) { return Converted(IndexBgr565, 2, r, n, o); }},
    {"RGB565", [](std::mt19937& r, int n, int o) { return Converted(IndexRgb565, 2, r, n, o); }},
    {"BGR888", [](std::mt19937& r, int n, int o) { return Converted(IndexBgr888, 3, r, n, o); }},
    {"RGB888", [](std::mt19937& r, int n, int o) { return Converted(IndexRgb888, 3, r, n, o); }},
    {"XBGR8888", [](std::mt19937& r, int n, int o) { return Converted(IndexXbgr8888, 4, r, n, o); }},
    {"XRGB8888", [](std::mt19937& r, int n, int o) { return Converted(IndexXrgb8888, 4, r, n, o); }},
    {"YUV 4:2:0", [](std::mt19937& random, int length, int offset) {
         // Two rows of chroma; the planes' pitches leave a gap that must stay untouched.
         const int width = 2 * (length / 2), height = 4;
         // Example: length 8, offset 2 gives width 8 and pitch 14. Y takes bytes 0 to 55, U starts
         // at 56 and V at 84, each with pitch 7, in a 112-byte buffer. Source rows are (width +
         // offset) * 4 bytes apart.
         const int pitch = width + 4 + offset;
         const auto pixels = Pixels(random, (size_t)(width + offset) * height + guard);
         Bytes planes((size_t)pitch * height * 2, 0xEE);
         uint8_t* const pointers[3] = {planes.data(), planes.data() + (size_t)pitch * height,
                                       planes.data() + (size_t)pitch * height * 3 / 2};
         const int pitches[3] = {pitch, pitch / 2, pitch / 2};
         ConvertToYuv420(pixels.data() + offset, width, height, (width + offset) * 4, pointers, pitches);
         return planes;
     }},
};

}  // namespace

TEST(PixelLoops, EveryLevelGivesThePlainLoopsBytes)
{
    std::vector<int> lengths;
    // 41 short lengths plus 7 long ones, each at 4 offsets, for every case.
    for (int n = 0; n <= 40; n++) lengths.push_back(n);
    for (int n : {63, 64, 65, 255, 500, 1001, 1920}) lengths.push_back(n);
    const std::vector<SimdLevel> levels = SimdLevels();
    for (const LoopCase& c : loopCases)
        for (int length : lengths)
            for (int offset = 0; offset < 4; offset++) {
                // The seed depends only on length and offset, so the plain run and every level
                // draw the same inputs.
                const unsigned seed = (unsigned)(length * 4 + offset);
                Bytes plain;
                {
                    // The plain result is taken under SIMD_PLAIN inside its own scope, before any
                    // other level is selected.
                    UseSimdLevel use(SIMD_PLAIN);
                    std::mt19937 random(seed);
                    plain = c.pass(random, length, offset);
                }
                for (SimdLevel level : levels) {
                    UseSimdLevel use(level);
                    std::mt19937 random(seed);
                    // ASSERT stops at the first mismatch and names the case, level, length and
                    // offset.
                    ASSERT_EQ(c.pass(random, length, offset), plain)
                        << c.name << " at " << SimdLevelName(level) << ", length " << length << ", offset " << offset;
                }
            }
}

// The level chosen is the one asked for, never wider than the machine.
TEST(PixelLoops, LevelsAreTheMachinesAndThePlainOneIsAlwaysThere)
{
    const std::vector<SimdLevel> levels = SimdLevels();
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels.front(), SIMD_PLAIN);
    for (SimdLevel level : levels) {
        UseSimdLevel use(level);
        EXPECT_EQ(simdLevel, level);
    }
    // The test expects asking for AVX2 to select the last, widest level the machine lists.
    UseSimdLevel widest(SIMD_AVX2);
    EXPECT_EQ(simdLevel, levels.back());
#if !QB_X86_SIMD
    // A build without QB_X86_SIMD is expected to list the plain level alone.
    EXPECT_EQ(levels.size(), 1u) << "a build of the plain loops runs nothing else";
#endif
}
