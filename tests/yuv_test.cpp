// The capture's own colour conversion against FFmpeg's scaler, which wrote
// the H.264 pictures before: the same bytes for any picture.
#include <gtest/gtest.h>

#include <random>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "video/yuv.h"

namespace {

// Holds the three 4:2:0 planes of a w x h picture: full-size luma, and chroma at half the width
// and half the height, so w and h are expected to be even. For 34 x 18, each chroma plane is 17 x
// 9, which is 153 bytes.
struct Planes {
    std::vector<uint8_t> y, u, v;
    int pitches[3];
    Planes(int w, int h) : y((size_t)w * h), u((size_t)w * h / 4), v((size_t)w * h / 4), pitches{w, w / 2, w / 2} {}
    // Rebuilds the pointer array on each call, so the pointers match this object's vectors at the
    // moment of the call, also in a copy.
    uint8_t* const* Pointers() { return pointers = {y.data(), u.data(), v.data()}, pointers.data(); }
    std::vector<uint8_t*> pointers;
};

Planes Scaler(const std::vector<uint32_t>& pixels, int w, int h)
{
    Planes p(w, h);
    // Point sampling at equal source and destination sizes, together with SWS_ACCURATE_RND, gives
    // the reference bytes. BGR0 reads each little-endian uint32_t as blue, green and red in memory
    // order and skips the fourth byte.
    SwsContext* c = sws_getContext(w, h, AV_PIX_FMT_BGR0, w, h, AV_PIX_FMT_YUV420P, SWS_POINT | SWS_ACCURATE_RND,
                                   nullptr, nullptr, nullptr);
    const uint8_t* source[1] = {(const uint8_t*)pixels.data()};
    const int pitch[1] = {w * 4};
    sws_scale(c, source, pitch, 0, h, p.Pointers(), p.pitches);
    sws_freeContext(c);
    return p;
}

Planes Own(const std::vector<uint32_t>& pixels, int w, int h)
{
    Planes p(w, h);
    ConvertToYuv420(pixels.data(), w, h, w * 4, p.Pointers(), p.pitches);
    return p;
}

Planes Plain(const std::vector<uint32_t>& pixels, int w, int h)
{
    Planes p(w, h);
    ConvertToYuv420Plain(pixels.data(), w, h, w * 4, p.Pointers(), p.pitches);
    return p;
}

void ExpectSame(const std::vector<uint32_t>& pixels, int w, int h, const char* what)
{
    const Planes expect = Scaler(pixels, w, h);
    // Both of the program's converters, ConvertToYuv420 and ConvertToYuv420Plain, get the same
    // packed input and must equal the scaler's planes byte for byte.
    for (const Planes& got : {Own(pixels, w, h), Plain(pixels, w, h)}) {
        EXPECT_EQ(expect.y, got.y) << what << " " << w << " x " << h;
        EXPECT_EQ(expect.u, got.u) << what << " " << w << " x " << h;
        EXPECT_EQ(expect.v, got.v) << what << " " << w << " x " << h;
    }
}

}  // namespace

TEST(Yuv420, EveryColourAndPairAsTheScalerMakesThem)
{
    // Sixteen million hashed colours, so that the pairs differ; then every
    // 24-bit colour once as a 2 x 2 block, as the capture's sharp scaling makes them.
    const int w = 2048, h = 512;
    std::vector<uint32_t> pixels((size_t)w * h);
    for (uint32_t part = 0; part < 16; part++) {
        // Multiplying the running index by the odd constant and keeping the top 24 bits scatters
        // the colours, so neighbouring pixels differ. The 16 parts cover indexes 0 to 16 x
        // 1,048,576 - 1.
        for (size_t i = 0; i < pixels.size(); i++) pixels[i] = (uint32_t)(part * pixels.size() + i) * 0x9E3779B1u >> 8;
        ExpectSame(pixels, w, h, "pairs");
    }
    for (uint32_t part = 0; part < 64; part++) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                pixels[(size_t)y * w + x] = part * (uint32_t)(w / 2 * h / 2) + (uint32_t)(y / 2 * (w / 2) + x / 2);
        ExpectSame(pixels, w, h, "doubled");
    }
}

TEST(Yuv420, SizesAndTheFourthByte)
{
    std::mt19937 random(7);
    // Includes the smallest even picture, 2 x 2, and widths such as 34 and 14 whose chroma width
    // is odd.
    const struct { int w, h; } sizes[] = {{2, 2}, {34, 18}, {14, 4}, {1000, 600}, {1920, 1080}};
    for (const auto& s : sizes) {
        std::vector<uint32_t> pixels((size_t)s.w * s.h);
        // The random values also set the fourth byte, so the converters must ignore it, as the
        // scaler's BGR0 format does.
        for (uint32_t& p : pixels) p = (uint32_t)random();    // the fourth byte is not a colour
        ExpectSame(pixels, s.w, s.h, "random");
    }
}
