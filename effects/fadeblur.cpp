// Full-frame fade and blur over the colour plane.
//
// Both passes work on the four bytes of a pixel the way packed 16-bit lanes
// would: the fade multiplies each byte by m and keeps the high byte, the blur
// keeps 16-bit column sums and divides by a reciprocal multiply-high.
#include "effects/fadeblur.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>

#include "anim/track.h"
#include "core/counters.h"
#include "core/frame.h"
#include "core/workers.h"
#include "scene/scene.h"

struct FadeBlurState {
    uint16_t* blurScratch;      // per column: a, b, c sums, four 16-bit lanes each
    int scratchWidth;
};
static FadeBlurState fadeBlur;

// Brightness 0..255 for the frame, or -1 when the picture stays untouched.
int FadeBrightness(SceneInfo* scene, float frame)
{
    Track* track = scene->fadeTrack;
    if (!track || track->keyCount == 0 || !track->keys) return -1;
    double f = frame;
    if (track->loop != 0 && frame != 0.0f && track->loopLength != 0)
        f = std::fmod(f, (double)track->loopLength);
    const FloatKey* keys = (const FloatKey*)track->keys;
    if (f < (double)keys[0].frame) return -1;

    uint32_t k = track->lastKey;
    if (k >= track->keyCount) k = 0;
    if ((double)keys[k].frame > f) k = 0;
    while (k < track->keyCount - 1 && (double)keys[k + 1].frame < f) k++;
    track->lastKey = k;

    double endFrame, endValue;
    if (k == track->keyCount - 1) {
        endFrame = (double)scene->lastFrame;
        endValue = 0.0;
    } else {
        endFrame = (double)keys[k + 1].frame;
        endValue = keys[k + 1].value;
    }
    if (endValue == (double)keys[k].value) return -1;
    const double keyFrame = (double)keys[k].frame;
    if (endFrame == keyFrame) return -1;     // zero-length segment

    double m = endValue > 0.0 ? 255.0 * (endFrame - f) / (endFrame - keyFrame)
                              : 255.0 * (keyFrame - f) / (keyFrame - endFrame);
    if (!(m >= 0.0)) m = 0.0;                // also catches NaN
    if (m > 255.0) m = 255.0;
    return (int)m;
}

void FadePixelsScalar(uint32_t* pixels, size_t count, uint32_t m)
{
    for (size_t i = 0; i < count; i++) {
        const uint32_t p = pixels[i];
        pixels[i] = ((((p >> 0) & 0xFF) * m) >> 8) | (((((p >> 8) & 0xFF) * m) >> 8) << 8) |
                    (((((p >> 16) & 0xFF) * m) >> 8) << 16) | (((((p >> 24) & 0xFF) * m) >> 8) << 24);
    }
}

void FadePixels(uint32_t* pixels, size_t count, uint32_t m)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i factor = _mm_set1_epi16((short)m);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i p = _mm_loadu_si128((const __m128i*)(pixels + i));
        __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), factor), 8);
        __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), factor), 8);
        _mm_storeu_si128((__m128i*)(pixels + i), _mm_packus_epi16(lo, hi));
    }
    FadePixelsScalar(pixels + i, count - i, m);
}

void ApplyFade(SceneInfo* scene, float frame)
{
    const int m = FadeBrightness(scene, frame);
    if (m < 0) return;
    Count(CountFadeFrames);
    uint32_t brightness = (uint32_t)m;
    SplitItems((size_t)::frame.frameWidth * ::frame.frameHeight,
               [](void* c, size_t first, size_t count) { FadePixels(::frame.frameBuffer + first, count, *(uint32_t*)c); },
               &brightness);
}

// Blur weight n (0..20) for the frame, or -1 when the blur is off.
int BlurWeight(SceneInfo* scene, float frame)
{
    float v = 250.0f;
    EvaluateFloatTrack(scene->blurTrack, v, frame);
    if (v < 0.0f) v = 0.0f;
    if (!(v <= 20.0f)) return -1;
    return (int)v;
}

// The scratch holds three planes of 16-bit lane sums, four lanes a column:
// the row above (a), the row being filtered (b) and the row below (c). They
// rotate after every row, so each horizontal sum is made once and used thrice.
struct BlurRows { uint16_t* a; uint16_t* b; uint16_t* c; };

// Three-pixel horizontal sums of one row. `left` is the pixel left of column 0,
// `right` the one right of the last column.
static void RowSumsScalar(const uint32_t* row, int width, uint32_t left, uint32_t right, uint16_t* out)
{
    for (int x = 0; x < width; x++) {
        const uint32_t l = x == 0 ? left : row[x - 1];
        const uint32_t r = x == width - 1 ? right : row[x + 1];
        for (int lane = 0; lane < 4; lane++)
            out[x * 4 + lane] = (uint16_t)(((l >> (lane * 8)) & 0xFF) + ((row[x] >> (lane * 8)) & 0xFF) +
                                           ((r >> (lane * 8)) & 0xFF));
    }
}

static void OutputRowScalar(uint32_t* row, int width, int n, uint32_t r, const BlurRows& rows)
{
    for (int x = 0; x < width; x++) {
        const uint32_t p = row[x];
        uint32_t out = 0;
        for (int lane = 0; lane < 4; lane++) {
            const int i = x * 4 + lane;
            const uint16_t sum = (uint16_t)(n * ((p >> (lane * 8)) & 0xFF) + rows.a[i] + rows.b[i] + rows.c[i]);
            uint32_t value = ((uint32_t)sum * r) >> 16;
            if (value > 255) value = 255;
            out |= value << (lane * 8);
        }
        row[x] = out;
    }
}

// Two pixels (eight 16-bit lanes) at a time.
static void RowSumsPacked(const uint32_t* row, int width, uint32_t left, uint32_t right, uint16_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 2 <= width; x += 2) {
        const uint32_t l = x == 0 ? left : row[x - 1];
        const uint32_t r = x + 2 == width ? right : row[x + 2];
        const __m128i centre = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(row + x)), zero);
        const __m128i lefts = _mm_unpacklo_epi8(_mm_set_epi32(0, 0, (int)row[x], (int)l), zero);
        const __m128i rights = _mm_unpacklo_epi8(_mm_set_epi32(0, 0, (int)r, (int)row[x + 1]), zero);
        _mm_storeu_si128((__m128i*)(out + x * 4), _mm_add_epi16(_mm_add_epi16(lefts, centre), rights));
    }
    if (x < width) RowSumsScalar(row + x, width - x, x == 0 ? left : row[x - 1], right, out + x * 4);
}

static void OutputRowPacked(uint32_t* row, int width, int n, uint32_t r, const BlurRows& rows)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i weight = _mm_set1_epi16((short)n);
    const __m128i reciprocal = _mm_set1_epi16((short)r);
    int x = 0;
    for (; x + 2 <= width; x += 2) {
        const __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(row + x)), zero);
        __m128i sum = _mm_mullo_epi16(p, weight);
        sum = _mm_add_epi16(sum, _mm_loadu_si128((const __m128i*)(rows.a + x * 4)));
        sum = _mm_add_epi16(sum, _mm_loadu_si128((const __m128i*)(rows.b + x * 4)));
        sum = _mm_add_epi16(sum, _mm_loadu_si128((const __m128i*)(rows.c + x * 4)));
        const __m128i value = _mm_mulhi_epu16(sum, reciprocal);
        _mm_storel_epi64((__m128i*)(row + x), _mm_packus_epi16(value, zero));
    }
    if (x < width) {
        const BlurRows tail = {rows.a + x * 4, rows.b + x * 4, rows.c + x * 4};
        OutputRowScalar(row + x, width - x, n, r, tail);
    }
}

template <bool Packed>
static void BlurRowsOf(uint32_t* plane, int width, int height, int n, uint16_t* scratch)
{
    const uint32_t r = 65536u / (uint32_t)(n + 9);
    BlurRows rows = {scratch, scratch + width * 4, scratch + width * 8};
    // Top row: column 0 is its own left neighbour, the word after the row its right one.
    (Packed ? RowSumsPacked : RowSumsScalar)(plane, width, plane[0], plane[width], rows.b);
    memcpy(rows.a, rows.b, (size_t)width * 8);
    for (int y = 0; y < height; y++) {
        uint32_t* row = plane + (size_t)y * width;
        const uint32_t* below = row + width;       // past the last row: the memory after the plane
        // Sums of the row below come from unfiltered pixels: its left neighbour
        // is the last pixel of this row, read before this row is written.
        (Packed ? RowSumsPacked : RowSumsScalar)(below, width, row[width - 1], below[width - 1], rows.c);
        (Packed ? OutputRowPacked : OutputRowScalar)(row, width, n, r, rows);
        rows = {rows.b, rows.c, rows.a};
    }
}

void BlurPlaneScalar(uint32_t* plane, int width, int height, int n, uint16_t* scratch)
{
    BlurRowsOf<false>(plane, width, height, n, scratch);
}

void BlurPlane(uint32_t* plane, int width, int height, int n, uint16_t* scratch)
{
    BlurRowsOf<true>(plane, width, height, n, scratch);
}

void ForgetBlurScratch()
{
    fadeBlur.blurScratch = nullptr;
    fadeBlur.scratchWidth = 0;
}

void ApplyBlur(SceneInfo* scene, float frame)
{
    if (!fadeBlur.blurScratch) {
        fadeBlur.blurScratch = (uint16_t*)AllocAligned4K((size_t)::frame.frameWidth * 24);
        fadeBlur.scratchWidth = ::frame.frameWidth;
    }
    const int n = BlurWeight(scene, frame);
    if (n < 0 || ::frame.frameWidth > fadeBlur.scratchWidth) return;
    Count(CountBlurFrames);
    BlurPlane(::frame.frameBuffer, ::frame.frameWidth, ::frame.frameHeight, n, fadeBlur.blurScratch);
}
