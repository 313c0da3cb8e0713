// Full-frame fade and blur over the colour plane.
//
// Both passes work on the four bytes of a pixel the way packed 16-bit lanes
// would: the fade multiplies each byte by m and keeps the high byte, the blur
// keeps 16-bit column sums and divides by a reciprocal multiply-high.
#include "effects/fadeblur.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/track.h"
#include "core/counters.h"
#include "core/frame.h"
#include "core/simd.h"
#include "core/workers.h"
#include "effects/fadeblur_avx2.h"
#include "render/raster.h"
#include "scene/scene.h"

#if QB_X86_SIMD
#include <emmintrin.h>
#endif

struct FadeBlurState {
    uint16_t* blurScratch;      // per column: a, b, c sums, four 16-bit lanes each
    int scratchWidth;
    uint32_t* widePlane;        // the wide blur's output at other frame sizes
    size_t widePixels;
    uint16_t* bandScratch;      // one block of bandWords words per band
    size_t bandWords;
    int bands;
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

#if QB_X86_SIMD
static void FadePixelsSse2(uint32_t* pixels, size_t count, uint32_t m)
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
#endif

void FadePixels(uint32_t* pixels, size_t count, uint32_t m)
{
#if QB_X86_SIMD
    if (simdLevel == SIMD_AVX2) {
        const size_t done = FadePixelsAvx2(pixels, count, m);
        return FadePixelsScalar(pixels + done, count - done, m);
    }
    if (simdLevel >= SIMD_SSE2) return FadePixelsSse2(pixels, count, m);
#endif
    FadePixelsScalar(pixels, count, m);
}

void ApplyFade(SceneInfo* scene, float frame)
{
    const int m = FadeBrightness(scene, frame);
    if (m < 0) return;
    Count(CountFadeFrames);
    DrawRasterRows([](int32_t first, int32_t limit, int32_t left, int32_t right, double value, void*) {
        ForRectangleRuns(first, limit, left, right, [value](size_t offset, size_t count) {
            FadePixels(::frame.frameBuffer + offset, count, (uint32_t)value);
        });
    }, (double)m);
}

void FadeUndrawnEdges(SceneInfo* scene, float frame)
{
    int m = FadeBrightness(scene, frame);
    if (m < 0) return;
    ForUndrawnEdges([](size_t offset, size_t count, void* m) { FadePixelsScalar(::frame.frameBuffer + offset, count, *(int*)m); },
                    &m);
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

#if QB_X86_SIMD
// Two pixels (eight 16-bit lanes) at a time.
static void RowSumsSse2(const uint32_t* row, int width, uint32_t left, uint32_t right, uint16_t* out)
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

static void OutputRowSse2(uint32_t* row, int width, int n, uint32_t r, const BlurRows& rows)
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
#endif

// The row passes of one level.
struct BlurRowPasses {
    void (*sums)(const uint32_t* row, int width, uint32_t left, uint32_t right, uint16_t* out);
    void (*output)(uint32_t* row, int width, int n, uint32_t r, const BlurRows& rows);
};

static BlurRowPasses BlurRowPassesOf(SimdLevel level)
{
#if QB_X86_SIMD
    if (level >= SIMD_SSE2) return {RowSumsSse2, OutputRowSse2};
#endif
    (void)level;
    return {RowSumsScalar, OutputRowScalar};
}

static void BlurRowsOf(BlurRowPasses passes, uint32_t* plane, int width, int height, int n, uint16_t* scratch)
{
    const uint32_t r = 65536u / (uint32_t)(n + 9);
    BlurRows rows = {scratch, scratch + width * 4, scratch + width * 8};
    // Top row: column 0 is its own left neighbour, the word after the row its right one.
    passes.sums(plane, width, plane[0], plane[width], rows.b);
    memcpy(rows.a, rows.b, (size_t)width * 8);
    for (int y = 0; y < height; y++) {
        uint32_t* row = plane + (size_t)y * width;
        const uint32_t* below = row + width;       // past the last row: the memory after the plane
        // Sums of the row below come from unfiltered pixels: its left neighbour
        // is the last pixel of this row, read before this row is written.
        passes.sums(below, width, row[width - 1], below[width - 1], rows.c);
        passes.output(row, width, n, r, rows);
        rows = {rows.b, rows.c, rows.a};
    }
}

void BlurPlaneScalar(uint32_t* plane, int width, int height, int n, uint16_t* scratch)
{
    BlurRowsOf(BlurRowPassesOf(SIMD_PLAIN), plane, width, height, n, scratch);
}

void BlurPlane(uint32_t* plane, int width, int height, int n, uint16_t* scratch)
{
    BlurRowsOf(BlurRowPassesOf(simdLevel), plane, width, height, n, scratch);
}

// The wide blur works in two steps per row: vertical sums of the rows around
// it (16-bit, a running sum of each column), then a running sum across them
// (32-bit), with the centre pixel added and the total divided by the weights.
// Every sum is exact, so a row comes out the same whichever band draws it;
// only the last step rounds, once, in single precision.

BlurReach BlurReachFor(double scale)
{
    double width = 3.0 * scale;
    if (!(width >= 1.0)) width = 1.0;
    if (width > 21.875) width = 21.875;     // radius 10 at most: the 16-bit sums stay in range
    int radius = (int)((width - 1.0) / 2.0);
    int end = (int)std::lround((width - (2 * radius + 1)) * 4.0);
    if (end >= 8) {
        radius++;
        end = 0;
    }
    return {radius, end};
}

size_t WideBlurScratchWords(int width, BlurReach across)
{
    return (size_t)width * 4 + ((size_t)width + 2 * (size_t)(across.radius + 1)) * 4;
}

namespace {

int Weights(BlurReach r) { return 8 * (2 * r.radius + 1) + 2 * r.end; }
int ClampRow(int y, int height) { return y < 0 ? 0 : y >= height ? height - 1 : y; }
uint32_t Lane(uint32_t p, int lane) { return (p >> (lane * 8)) & 0xFF; }

// The 16-bit sums and the centre's 16-bit weight hold up to radius 10 with
// end taps of at most 4 eighths there, which is what BlurReachFor gives.
BlurReach Bounded(BlurReach r)
{
    r.radius = std::clamp(r.radius, 0, 10);
    r.end = std::clamp(r.end, 0, r.radius == 10 ? 4 : 7);
    return r;
}

struct WideBlur {
    const uint32_t* source;
    int width, height, n;
    BlurReach across, down;
    uint16_t* columns;      // per column and lane: the sum of the 2 x radius + 1 rows around
    uint16_t* row;          // the row's vertical sums, the edge values repeated radius + 1 times
    int weights;            // weights across x weights down, at most 176 x 176
    float reciprocal;       // 1 / ((n + 9) x weights)
};

WideBlur SetUpWideBlur(const uint32_t* source, int width, int height, int n, BlurReach across, BlurReach down,
                       uint16_t* scratch)
{
    across = Bounded(across);
    down = Bounded(down);
    WideBlur b;
    b.source = source;
    b.width = width;
    b.height = height;
    b.n = n;
    b.across = across;
    b.down = down;
    b.columns = scratch;
    b.row = scratch + (size_t)width * 4;
    b.weights = Weights(across) * Weights(down);
    b.reciprocal = 1.0f / (float)((n + 9) * b.weights);
    return b;
}

void StartColumns(const WideBlur& b, int y)
{
    for (size_t i = 0; i < (size_t)b.width * 4; i++) b.columns[i] = 0;
    for (int d = -b.down.radius; d <= b.down.radius; d++) {
        const uint32_t* r = b.source + (size_t)ClampRow(y + d, b.height) * b.width;
        for (int x = 0; x < b.width; x++)
            for (int lane = 0; lane < 4; lane++) b.columns[x * 4 + lane] += (uint16_t)Lane(r[x], lane);
    }
}

void RepeatRowEdges(const WideBlur& b)
{
    uint16_t* row = b.row + (size_t)(b.across.radius + 1) * 4;
    for (int i = 1; i <= b.across.radius + 1; i++)
        for (int lane = 0; lane < 4; lane++) {
            row[-i * 4 + lane] = row[lane];
            row[(b.width - 1 + i) * 4 + lane] = row[(b.width - 1) * 4 + lane];
        }
}

// The three source rows the vertical sums of row y take.
struct VerticalRows {
    const uint32_t* above;      // the end tap above
    const uint32_t* below;      // the end tap below, which enters the column sums
    const uint32_t* leaving;    // the top row of the sums, which leaves them
};

VerticalRows VerticalRowsOf(const WideBlur& b, int y)
{
    const int r = b.down.radius;
    return {b.source + (size_t)ClampRow(y - r - 1, b.height) * b.width,
            b.source + (size_t)ClampRow(y + r + 1, b.height) * b.width,
            b.source + (size_t)ClampRow(y - r, b.height) * b.width};
}

// Vertical sums of row y from the column sums and the two end rows, columns
// from..width - 1; then the column sums move on to row y + 1.
void VerticalFrom(const WideBlur& b, int y, int from)
{
    const auto [above, below, leaving] = VerticalRowsOf(b, y);
    uint16_t* row = b.row + (size_t)(b.across.radius + 1) * 4;
    for (int x = from; x < b.width; x++)
        for (int lane = 0; lane < 4; lane++) {
            const int i = x * 4 + lane;
            row[i] = (uint16_t)(8 * b.columns[i] + b.down.end * (Lane(above[x], lane) + Lane(below[x], lane)));
            b.columns[i] = (uint16_t)(b.columns[i] + Lane(below[x], lane) - Lane(leaving[x], lane));
        }
}

void VerticalScalar(const WideBlur& b, int y) { VerticalFrom(b, y, 0); }

#if QB_X86_SIMD
void VerticalSse2(const WideBlur& b, int y)
{
    const auto [above, below, leaving] = VerticalRowsOf(b, y);
    uint16_t* row = b.row + (size_t)(b.across.radius + 1) * 4;
    const __m128i zero = _mm_setzero_si128();
    const __m128i end = _mm_set1_epi16((short)b.down.end);
    int x = 0;
    for (; x + 2 <= b.width; x += 2) {
        const __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(above + x)), zero);
        const __m128i c = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(below + x)), zero);
        const __m128i l = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(leaving + x)), zero);
        const __m128i columns = _mm_loadu_si128((const __m128i*)(b.columns + x * 4));
        const __m128i sums = _mm_add_epi16(_mm_slli_epi16(columns, 3), _mm_mullo_epi16(_mm_add_epi16(a, c), end));
        _mm_storeu_si128((__m128i*)(row + x * 4), sums);
        _mm_storeu_si128((__m128i*)(b.columns + x * 4), _mm_sub_epi16(_mm_add_epi16(columns, c), l));
    }
    VerticalFrom(b, y, x);
}

void VerticalAvx2(const WideBlur& b, int y)
{
    const auto [above, below, leaving] = VerticalRowsOf(b, y);
    uint16_t* row = b.row + (size_t)(b.across.radius + 1) * 4;
    VerticalFrom(b, y, WideBlurVerticalAvx2(above, below, leaving, b.columns, row, b.width, b.down.end));
}
#endif

// Running sums across the vertical sums, the centre pixel and the division,
// columns from..width - 1.
void AcrossFrom(const WideBlur& b, int y, uint32_t* out, int from)
{
    const int r = b.across.radius;
    const uint16_t* row = b.row + (size_t)(r + 1) * 4;
    const uint32_t* centre = b.source + (size_t)y * b.width;
    int32_t sum[4] = {0, 0, 0, 0};
    for (int d = from - r; d <= from + r; d++)
        for (int lane = 0; lane < 4; lane++) sum[lane] += row[d * 4 + lane];
    for (int x = from; x < b.width; x++) {
        uint32_t p = 0;
        for (int lane = 0; lane < 4; lane++) {
            const int32_t ends = row[(x - r - 1) * 4 + lane] + row[(x + r + 1) * 4 + lane];
            const int32_t total = 8 * sum[lane] + b.across.end * ends;
            const int32_t numerator = 9 * total + b.n * (int32_t)Lane(centre[x], lane) * b.weights;
            int32_t value = (int32_t)((float)numerator * b.reciprocal);
            if (value > 255) value = 255;
            p |= (uint32_t)value << (lane * 8);
            sum[lane] += row[(x + r + 1) * 4 + lane] - row[(x - r) * 4 + lane];
        }
        out[x] = p;
    }
}

void AcrossScalar(const WideBlur& b, int y, uint32_t* out) { AcrossFrom(b, y, out, 0); }

#if QB_X86_SIMD
void AcrossSse2(const WideBlur& b, int y, uint32_t* out)
{
    const int r = b.across.radius;
    const uint16_t* row = b.row + (size_t)(r + 1) * 4;
    const uint32_t* centre = b.source + (size_t)y * b.width;
    const __m128i zero = _mm_setzero_si128();
    auto load = [&](int x) { return _mm_unpacklo_epi16(_mm_loadl_epi64((const __m128i*)(row + x * 4)), zero); };
    __m128i sum = zero;
    for (int d = -r; d <= r; d++) sum = _mm_add_epi32(sum, load(d));
    // end x ends as shifts and masks of its three bits.
    const int e = b.across.end;
    const __m128i bit0 = _mm_set1_epi32(e & 1 ? -1 : 0), bit1 = _mm_set1_epi32(e & 2 ? -1 : 0),
                  bit2 = _mm_set1_epi32(e & 4 ? -1 : 0);
    const __m128i n = _mm_set1_epi16((short)b.n);
    const __m128i weightPairs = _mm_set1_epi32(b.weights);    // (weights, 0) as 16-bit pairs
    const __m128 reciprocal = _mm_set1_ps(b.reciprocal);
    __m128i left = load(-r - 1);      // the tap left of the box, the one leaving it at the step before
    // The box total of one pixel, then the sums move on by one.
    auto step = [&](int x) {
        const __m128i entering = load(x + r + 1);
        const __m128i leaving = load(x - r);
        const __m128i ends = _mm_add_epi32(left, entering);
        const __m128i endTimes = _mm_add_epi32(
            _mm_and_si128(ends, bit0),
            _mm_add_epi32(_mm_and_si128(_mm_slli_epi32(ends, 1), bit1), _mm_and_si128(_mm_slli_epi32(ends, 2), bit2)));
        const __m128i total = _mm_add_epi32(_mm_slli_epi32(sum, 3), endTimes);
        sum = _mm_sub_epi32(_mm_add_epi32(sum, entering), leaving);
        left = leaving;
        return _mm_add_epi32(_mm_slli_epi32(total, 3), total);     // 9 x total
    };
    auto divide = [&](__m128i numerator) {
        return _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(numerator), reciprocal));
    };
    int x = 0;
    for (; x + 2 <= b.width; x += 2) {      // two pixels share the centre's product and the packing
        const __m128i first = step(x), second = step(x + 1);
        const __m128i products =
            _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(centre + x)), zero), n);
        const __m128i a = divide(_mm_add_epi32(first, _mm_madd_epi16(_mm_unpacklo_epi16(products, zero), weightPairs)));
        const __m128i c = divide(_mm_add_epi32(second, _mm_madd_epi16(_mm_unpackhi_epi16(products, zero), weightPairs)));
        _mm_storel_epi64((__m128i*)(out + x), _mm_packus_epi16(_mm_packs_epi32(a, c), zero));
    }
    for (; x < b.width; x++) {
        const __m128i nine = step(x);
        const __m128i pixel = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)centre[x]), zero);
        const __m128i centreTimes = _mm_madd_epi16(_mm_unpacklo_epi16(_mm_mullo_epi16(pixel, n), zero), weightPairs);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(divide(_mm_add_epi32(nine, centreTimes)), zero), zero);
        out[x] = (uint32_t)_mm_cvtsi128_si32(bytes);
    }
}

void AcrossAvx2(const WideBlur& b, int y, uint32_t* out)
{
    const uint16_t* row = b.row + (size_t)(b.across.radius + 1) * 4;
    const uint32_t* centre = b.source + (size_t)y * b.width;
    AcrossFrom(b, y, out,
               WideBlurAcrossAvx2(row, centre, out, b.width, b.across.radius, b.across.end, b.n, b.weights,
                                  b.reciprocal));
}
#endif

struct WideBlurPasses {
    void (*vertical)(const WideBlur& b, int y);
    void (*across)(const WideBlur& b, int y, uint32_t* out);
};

WideBlurPasses WideBlurPassesOf(SimdLevel level)
{
#if QB_X86_SIMD
    if (level == SIMD_AVX2) return {VerticalAvx2, AcrossAvx2};
    if (level >= SIMD_SSE2) return {VerticalSse2, AcrossSse2};
#endif
    (void)level;
    return {VerticalScalar, AcrossScalar};
}

void WideBlurRowsOf(WideBlurPasses passes, const uint32_t* source, uint32_t* destination, int width, int height, int n, BlurReach across,
                    BlurReach down, int first, int last, uint16_t* scratch)
{
    if (width <= 0 || height <= 0 || first >= last) return;
    const WideBlur b = SetUpWideBlur(source, width, height, n, across, down, scratch);
    StartColumns(b, first);
    for (int y = first; y < last; y++) {
        passes.vertical(b, y);
        RepeatRowEdges(b);
        passes.across(b, y, destination + (size_t)y * width);
    }
}

}  // namespace

void WideBlurRowsScalar(const uint32_t* source, uint32_t* destination, int width, int height, int n,
                        BlurReach across, BlurReach down, int first, int last, uint16_t* scratch)
{
    WideBlurRowsOf(WideBlurPassesOf(SIMD_PLAIN), source, destination, width, height, n, across, down, first, last, scratch);
}

void WideBlurRows(const uint32_t* source, uint32_t* destination, int width, int height, int n, BlurReach across,
                  BlurReach down, int first, int last, uint16_t* scratch)
{
    WideBlurRowsOf(WideBlurPassesOf(simdLevel), source, destination, width, height, n, across, down, first, last,
                   scratch);
}

void ForgetBlurScratch()
{
    fadeBlur.blurScratch = nullptr;
    fadeBlur.scratchWidth = 0;
    fadeBlur.widePlane = nullptr;
    fadeBlur.widePixels = 0;
    fadeBlur.bandScratch = nullptr;
    fadeBlur.bandWords = 0;
    fadeBlur.bands = 0;
}

namespace {

struct WideJob {
    int n;
    BlurReach across, down;
};

// The blurred picture goes to a plane of its own, band by band, then back.
void ApplyWideBlur(int n)
{
    const int width = ::frame.frameWidth, height = ::frame.frameHeight;
    WideJob job;
    job.n = n;
    job.across = BlurReachFor(::frame.viewScale);
    job.down = BlurReachFor(ViewHeight() / defaultFrameHeight);
    const size_t pixels = (size_t)width * height;
    if (pixels > fadeBlur.widePixels) {
        fadeBlur.widePlane = (uint32_t*)AllocAligned4K(pixels * 4);
        fadeBlur.widePixels = pixels;
    }
    const size_t words = (WideBlurScratchWords(width, {10, 0}) + 7) / 8 * 8;
    const int bands = WorkerCount();
    if (words > fadeBlur.bandWords || bands > fadeBlur.bands) {
        fadeBlur.bandScratch = (uint16_t*)AllocAligned4K(words * (size_t)bands * sizeof(uint16_t));
        fadeBlur.bandWords = words;
        fadeBlur.bands = bands;
    }
    RunBands(
        [](void* context, int band, int bands) {
            const WideJob& j = *(const WideJob*)context;
            int first, last;
            BandRows(::frame.frameHeight, band, bands, &first, &last);
            if (band >= fadeBlur.bands) return;
            WideBlurRows(::frame.frameBuffer, fadeBlur.widePlane, ::frame.frameWidth, ::frame.frameHeight, j.n,
                         j.across, j.down, first, last, fadeBlur.bandScratch + (size_t)band * fadeBlur.bandWords);
        },
        &job);
    SplitItems(pixels,
               [](void*, size_t first, size_t count) {
                   CopyDwords(fadeBlur.widePlane + first, ::frame.frameBuffer + first, count);
               },
               nullptr);
}

}  // namespace

void ApplyBlur(SceneInfo* scene, float frame)
{
    if (!DefaultFrameSize()) {
        const int n = BlurWeight(scene, frame);
        if (n < 0) return;
        Count(CountBlurFrames);
        ApplyWideBlur(n);
        return;
    }
    if (!fadeBlur.blurScratch) {
        fadeBlur.blurScratch = (uint16_t*)AllocAligned4K((size_t)::frame.frameWidth * 24);
        fadeBlur.scratchWidth = ::frame.frameWidth;
    }
    const int n = BlurWeight(scene, frame);
    if (n < 0 || ::frame.frameWidth > fadeBlur.scratchWidth) return;
    Count(CountBlurFrames);
    BlurPlane(::frame.frameBuffer, ::frame.frameWidth, ::frame.frameHeight, n, fadeBlur.blurScratch);
}
