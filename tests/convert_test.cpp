#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "video/convert.h"

namespace {

struct PixelCase {
    uint32_t source;
    // Expected output per converter: 16-bit word, or the bytes in memory.
    uint16_t bgr555, rgb555, bgr565, rgb565;
    uint8_t bgr888[3], rgb888[3];
    uint32_t xbgr8888, xrgb8888;
};

const PixelCase pixelCases[] = {
    // white
    { 0x00FFFFFF, 0x7FFF, 0x7FFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, 0x00FFFFFF, 0x00FFFFFF },
    // red
    { 0x00FF0000, 0x001F, 0x7C00, 0x001F, 0xF800, {0xFF, 0x00, 0x00}, {0x00, 0x00, 0xFF}, 0x000000FF, 0x00FF0000 },
    // red 128: the top bit of a 5-6-5 word survives the signed pack
    { 0x00800000, 0x0010, 0x4000, 0x0010, 0x8000, {0x80, 0x00, 0x00}, {0x00, 0x00, 0x80}, 0x00000080, 0x00800000 },
    // blue 128 in the formats with blue on top
    { 0x00000080, 0x4000, 0x0010, 0x8000, 0x0010, {0x00, 0x00, 0x80}, {0x80, 0x00, 0x00}, 0x00800000, 0x00000080 },
    // green: 5 bits of it in 5-5-5, 6 bits in 5-6-5
    { 0x0000FC00, 0x03E0, 0x03E0, 0x07E0, 0x07E0, {0x00, 0xFC, 0x00}, {0x00, 0xFC, 0x00}, 0x0000FC00, 0x0000FC00 },
    // truncation, never rounding
    { 0x00070307, 0x0000, 0x0000, 0x0000, 0x0000, {0x07, 0x03, 0x07}, {0x07, 0x03, 0x07}, 0x00070307, 0x00070307 },
    // the fourth byte: ignored by 16 and 24 bits, kept by 32 bits
    { 0xAB123456, 0x28C2, 0x08CA, 0x51A2, 0x11AA, {0x12, 0x34, 0x56}, {0x56, 0x34, 0x12}, 0xAB563412, 0xAB123456 },
    { 0xFF000000, 0x0000, 0x0000, 0x0000, 0x0000, {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00}, 0xFF000000, 0xFF000000 },
};

const int bytesPerPixel[8] = { 2, 2, 2, 2, 3, 3, 4, 4 };

std::vector<uint8_t> Expected(const PixelCase& c, int index)
{
    std::vector<uint8_t> out(bytesPerPixel[index]);
    const uint16_t words[4] = { c.bgr555, c.rgb555, c.bgr565, c.rgb565 };
    if (index < 4)
        memcpy(out.data(), &words[index], 2);
    else if (index == 4)
        memcpy(out.data(), c.bgr888, 3);
    else if (index == 5)
        memcpy(out.data(), c.rgb888, 3);
    else
        memcpy(out.data(), index == 6 ? &c.xbgr8888 : &c.xrgb8888, 4);
    return out;
}

// A row of one repeated pixel through both the fast and the reference converter.
TEST(Convert, TableOfPixelsInEveryFormat)
{
    for (const PixelCase& c : pixelCases) {
        for (int index = 0; index < 8; index++) {
            for (const RowConverter convert : { rowConverters[index], rowConvertersScalar[index] }) {
                const int count = 13;
                std::vector<uint32_t> source(count, c.source);
                std::vector<uint8_t> out((size_t)count * bytesPerPixel[index], 0xCD);
                convert(source.data(), out.data(), count);
                const std::vector<uint8_t> want = Expected(c, index);
                for (int i = 0; i < count; i++)
                    ASSERT_EQ(0, memcmp(out.data() + (size_t)i * want.size(), want.data(), want.size()))
                        << std::hex << "pixel 0x" << c.source << " converter " << index << " position " << i;
            }
        }
    }
}

// Every count from 0 to 40 and a 500-pixel row: the fast converters equal the
// reference, and not one byte after the row is written.
TEST(Convert, SimdMatchesScalarAndStaysInsideTheRow)
{
    std::mt19937 random(1234);
    std::vector<int> counts;
    for (int n = 0; n <= 40; n++)
        counts.push_back(n);
    counts.push_back(499);
    counts.push_back(500);
    counts.push_back(501);
    for (int index = 0; index < 8; index++) {
        for (int count : counts) {
            for (int offset = 0; offset < 4; offset++) {
                std::vector<uint32_t> source((size_t)count + 4);
                for (uint32_t& p : source)
                    p = random();
                const size_t bytes = (size_t)count * bytesPerPixel[index];
                // The destination starts at any byte offset; a guard area follows it.
                std::vector<uint8_t> fast(bytes + offset + 64, 0xEE), reference(bytes + offset + 64, 0xEE);
                rowConverters[index](source.data(), fast.data() + offset, count);
                rowConvertersScalar[index](source.data(), reference.data() + offset, count);
                ASSERT_EQ(fast, reference) << "converter " << index << " count " << count;
                for (size_t i = bytes + offset; i < fast.size(); i++)
                    ASSERT_EQ(0xEE, fast[i]) << "converter " << index << " count " << count << " wrote past the row";
                for (int i = 0; i < offset; i++)
                    ASSERT_EQ(0xEE, fast[i]);
            }
        }
    }
}

// The 16-bit reference over every colour level of each channel, against the
// plain field formula of each format.
TEST(Convert, SixteenBitFieldsForEveryLevel)
{
    for (uint32_t level = 0; level < 256; level++) {
        for (int channel = 0; channel < 3; channel++) {
            const uint32_t pixel = 0x5A000000u | (level << (8 * channel));
            const uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
            const uint16_t want[4] = {
                (uint16_t)((b >> 3) << 10 | (g >> 3) << 5 | (r >> 3)),
                (uint16_t)((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)),
                (uint16_t)((b >> 3) << 11 | (g >> 2) << 5 | (r >> 3)),
                (uint16_t)((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)),
            };
            for (int index = 0; index < 4; index++) {
                uint16_t got[2] = { 0, 0 };
                rowConvertersScalar[index](&pixel, got, 1);
                ASSERT_EQ(want[index], got[0]) << std::hex << pixel << " converter " << index;
            }
        }
    }
}

TEST(Convert, ChoiceFromPixelFormat)
{
    struct Case { int bits; uint32_t red, green; int index; };
    const Case cases[] = {
        { 16, 0x001F, 0x03E0, IndexBgr555 }, { 16, 0x7C00, 0x03E0, IndexRgb555 },
        { 16, 0x001F, 0x07E0, IndexBgr565 }, { 16, 0xF800, 0x07E0, IndexRgb565 },
        { 24, 0x0000FF, 0x00FF00, IndexBgr888 }, { 24, 0xFF0000, 0x00FF00, IndexRgb888 },
        { 32, 0x0000FF, 0x00FF00, IndexXbgr8888 }, { 32, 0xFF0000, 0x00FF00, IndexXrgb8888 },
        { 8, 0, 0, -1 }, { 4, 0, 0, -1 },
        { 48, 0xFF0000, 0x00FF00, -1 },     // would index past the table
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.index, ChooseConverter(c.bits, c.red, c.green)) << c.bits << " " << std::hex << c.red;
}

}  // namespace
