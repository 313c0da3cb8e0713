// Credits: a still picture per 1000 units and a 500-column soft wipe between
// two pictures in the 1000 units after it. At the default frame size the
// pictures go straight onto the colour plane; any other size (or interlaced
// half height) samples them to fit, so nothing lands outside the plane.
#include "parts/credits.h"

#include <emmintrin.h>

#include <cstring>

#include "core/counters.h"
#include "core/fixedpoint.h"
#include "core/frame.h"
#include "resources/jpeg.h"

CreditsState credits;

namespace {

const char* const creditsNames[creditsImageCount] = {
    "credits\\sw.jpg", "credits\\c1.jpg", "credits\\c2.jpg", "credits\\c3.jpg", "credits\\c4.jpg", "credits\\c5.jpg",
};

inline uint32_t WipePixel(uint32_t a, uint32_t b, uint32_t e)
{
    const uint32_t ne = ~e & 0x00FFFFFFu;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t in = (((a >> shift) & 0xFF) * ((e >> shift) & 0xFF)) >> 8;
        const uint32_t old = (((b >> shift) & 0xFF) * ((ne >> shift) & 0xFF)) >> 8;
        out += (in << shift) + (old << shift);
    }
    return out;
}

// Nearest picture row or column for a frame of another size.
inline int SourceIndex(int i, int frameSize, int pictureSize) { return (int)((int64_t)i * pictureSize / frameSize); }

void CopyPicture(uint32_t* plane, const Texel* picture)
{
    if (frame.frameWidth == creditsWidth && frame.frameHeight == creditsHeight &&
        frame.frameStride == creditsWidth * 4) {
        std::memcpy(plane, picture, (size_t)creditsWidth * creditsHeight * 4);
        return;
    }
    for (int y = 0; y < frame.frameHeight; ++y) {
        const Texel* source = picture + SourceIndex(y, frame.frameHeight, creditsHeight) * creditsWidth;
        uint32_t* out = (uint32_t*)((uint8_t*)plane + (size_t)y * frame.frameStride);
        for (int x = 0; x < frame.frameWidth; ++x) out[x] = source[SourceIndex(x, frame.frameWidth, creditsWidth)];
    }
}

void DrawWipe(uint32_t* plane, const Texel* a, const Texel* b, double t)
{
    int32_t r = TruncToInt32(t) % 1000;
    if (r < 0) r += 1000;
    const uint32_t* mask = credits.wipeTable + (1000 - r);
    Count(CountCreditsWipes);
    if (frame.frameWidth == creditsWidth && frame.frameHeight == creditsHeight &&
        frame.frameStride == creditsWidth * 4) {
        for (int y = 0; y < creditsHeight; ++y) {
            const size_t row = (size_t)y * creditsWidth;
            WipePixels(plane + row, a + row, b + row, mask, creditsWidth);
        }
        return;
    }
    for (int y = 0; y < frame.frameHeight; ++y) {
        const size_t row = (size_t)SourceIndex(y, frame.frameHeight, creditsHeight) * creditsWidth;
        uint32_t* out = (uint32_t*)((uint8_t*)plane + (size_t)y * frame.frameStride);
        for (int x = 0; x < frame.frameWidth; ++x) {
            const int sx = SourceIndex(x, frame.frameWidth, creditsWidth);
            out[x] = WipePixel(a[row + sx], b[row + sx], mask[sx]);
        }
    }
}

}  // namespace

void MakeWipeTable()
{
    for (int i = 0; i < 500; ++i) credits.wipeTable[i] = 0xFFFFFFFFu;
    for (int k = 0; k < 500; ++k) {
        // Worked in single precision on purpose: the grey steps depend on it.
        const float level = (float)(500 - k) * 0.002f * 255.0f;
        credits.wipeTable[500 + k] = (uint32_t)TruncToInt32(level) * 0x010101u;
    }
    for (int i = 1000; i < wipeTableSize; ++i) credits.wipeTable[i] = 0;
}

void LoadCredits()
{
    MakeWipeTable();
    for (int i = 0; i < creditsImageCount; ++i) {
        if (!credits.creditsImages[i]) credits.creditsImages[i] = (Texel*)AllocAligned4K(creditsWidth * creditsHeight * 4);
        if (credits.creditsImages[i])
            LoadJpeg(settings.mapDirectory, creditsNames[i], credits.creditsImages[i], creditsWidth, creditsHeight);
    }
}

void WipePixelsScalar(uint32_t* out, const Texel* a, const Texel* b, const uint32_t* mask, size_t count)
{
    for (size_t i = 0; i < count; ++i) out[i] = WipePixel(a[i], b[i], mask[i]);
}

void WipePixels(uint32_t* out, const Texel* a, const Texel* b, const uint32_t* mask, size_t count)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i low24 = _mm_set1_epi32(0x00FFFFFF);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i pa = _mm_loadu_si128((const __m128i*)(a + i));
        const __m128i pb = _mm_loadu_si128((const __m128i*)(b + i));
        const __m128i e = _mm_loadu_si128((const __m128i*)(mask + i));
        const __m128i ne = _mm_andnot_si128(e, low24);
        const __m128i inLo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), _mm_unpacklo_epi8(e, zero)), 8);
        const __m128i inHi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), _mm_unpackhi_epi8(e, zero)), 8);
        const __m128i oldLo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), _mm_unpacklo_epi8(ne, zero)), 8);
        const __m128i oldHi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pb, zero), _mm_unpackhi_epi8(ne, zero)), 8);
        const __m128i sum = _mm_add_epi32(_mm_packus_epi16(inLo, inHi), _mm_packus_epi16(oldLo, oldHi));
        _mm_storeu_si128((__m128i*)(out + i), sum);
    }
    WipePixelsScalar(out + i, a + i, b + i, mask + i, count - i);
}

void DrawCredits(uint32_t* colourPlane, float f)
{
    if (!colourPlane) return;
    for (int i = 0; i < creditsImageCount; ++i)
        if (!credits.creditsImages[i]) return;
    if (f < 11000.0f) {
        int range = 0;
        while (range < 10 && f >= 1000.0f * (float)(range + 1)) ++range;
        if (range % 2 == 0) {
            CopyPicture(colourPlane, credits.creditsImages[range / 2]);
            credits.creditsWiping = 0;
            return;
        }
        credits.creditsWiping = 1;
        credits.incoming = credits.creditsImages[(range + 1) / 2];
        credits.outgoing = credits.creditsImages[(range - 1) / 2];
    } else if (!credits.creditsWiping) {
        return;
    }
    DrawWipe(colourPlane, credits.incoming, credits.outgoing, (double)f - 1000.0);
}
