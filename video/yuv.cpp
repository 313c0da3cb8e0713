#include "video/yuv.h"

#include <cstddef>

#include "core/simd.h"

#if QB_X86_SIMD
#include <emmintrin.h>
#endif

namespace {

// The matrix with 15 fractional bits: round(coefficient x 219/255 or 224/255 x 2^15).
constexpr int32_t ry = 8414, gy = 16519, by = 3208;
constexpr int32_t ru = -4865, gu = -9528, bu = 14392;
constexpr int32_t rv = 14392, gv = -12061, bv = -2332;
// The scaler rounds twice, to 14-bit intermediates and then to bytes; both in one:
// ((x + 2^19 + 2^8) >> 9 + 32) >> 6 == (x + 2^19 + 2^8 + 2^14) >> 15.
constexpr int32_t lumaOffset = (16 << 15) + (1 << 8) + (1 << 14);
// Chroma of a pixel pair (sums of two): ((x + 2^23 + 2^9) >> 10 + 32) >> 6.
constexpr int32_t chromaOffset = (128 << 16) + (1 << 9) + (1 << 15);

inline uint8_t Luma(uint32_t p)
{
    const int32_t r = (int32_t)(p >> 16 & 255), g = (int32_t)(p >> 8 & 255), b = (int32_t)(p & 255);
    return (uint8_t)((ry * r + gy * g + by * b + lumaOffset) >> 15);
}

// Columns [from, width) of one pair of rows.
void PlainRows(const uint32_t* upper, const uint32_t* lower, int from, int width, uint8_t* lumaUpper,
               uint8_t* lumaLower, uint8_t* u, uint8_t* v)
{
    for (int x = from; x < width; x++) {
        lumaUpper[x] = Luma(upper[x]);
        lumaLower[x] = Luma(lower[x]);
    }
    for (int x = from; x + 1 < width; x += 2) {
        const uint32_t p = lower[x], q = lower[x + 1];
        const int32_t r = (int32_t)((p >> 16 & 255) + (q >> 16 & 255));
        const int32_t g = (int32_t)((p >> 8 & 255) + (q >> 8 & 255));
        const int32_t b = (int32_t)((p & 255) + (q & 255));
        u[x / 2] = (uint8_t)((ru * r + gu * g + bu * b + chromaOffset) >> 16);
        v[x / 2] = (uint8_t)((rv * r + gv * g + bv * b + chromaOffset) >> 16);
    }
}

#if QB_X86_SIMD
// Sums of the 32-bit lane pairs of a and b: a0 + a1, a2 + a3, b0 + b1, b2 + b3.
inline __m128i PairSums(__m128i a, __m128i b)
{
    const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
    return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0))),
                         _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1))));
}

// Luma of 4 pixels as 4 32-bit lanes.
inline __m128i Luma4(__m128i pixels)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights = _mm_setr_epi16(by, gy, ry, 0, by, gy, ry, 0);
    const __m128i sums = PairSums(_mm_madd_epi16(_mm_unpacklo_epi8(pixels, zero), weights),
                                  _mm_madd_epi16(_mm_unpackhi_epi8(pixels, zero), weights));
    return _mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(lumaOffset)), 15);
}

// Byte sums of the two pixel pairs of 4 pixels: pair 0's b, g, r, x, then pair 1's, in 16-bit lanes.
inline __m128i PairBytes(__m128i pixels)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_unpacklo_epi8(pixels, zero), hi = _mm_unpackhi_epi8(pixels, zero);
    return _mm_unpacklo_epi64(_mm_add_epi16(lo, _mm_srli_si128(lo, 8)), _mm_add_epi16(hi, _mm_srli_si128(hi, 8)));
}

// Chroma of 4 pixel pairs (two of each register) as 4 32-bit lanes.
inline __m128i Chroma4(__m128i pairs0, __m128i pairs1, __m128i weights)
{
    const __m128i sums = PairSums(_mm_madd_epi16(pairs0, weights), _mm_madd_epi16(pairs1, weights));
    return _mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(chromaOffset)), 16);
}

inline __m128i Bytes8(__m128i a, __m128i b) { return _mm_packus_epi16(_mm_packs_epi32(a, b), a); }

// Eight columns at a time; returns the first column left to the plain loop.
int Sse2Rows(const uint32_t* upper, const uint32_t* lower, int width, uint8_t* lumaUpper, uint8_t* lumaLower,
             uint8_t* u, uint8_t* v)
{
    const __m128i uWeights = _mm_setr_epi16(bu, gu, ru, 0, bu, gu, ru, 0);
    const __m128i vWeights = _mm_setr_epi16(bv, gv, rv, 0, bv, gv, rv, 0);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i a0 = _mm_loadu_si128((const __m128i*)(upper + x));
        const __m128i a1 = _mm_loadu_si128((const __m128i*)(upper + x + 4));
        const __m128i b0 = _mm_loadu_si128((const __m128i*)(lower + x));
        const __m128i b1 = _mm_loadu_si128((const __m128i*)(lower + x + 4));
        _mm_storel_epi64((__m128i*)(lumaUpper + x), Bytes8(Luma4(a0), Luma4(a1)));
        _mm_storel_epi64((__m128i*)(lumaLower + x), Bytes8(Luma4(b0), Luma4(b1)));
        const __m128i pairs0 = PairBytes(b0), pairs1 = PairBytes(b1);
        const uint32_t u4 = (uint32_t)_mm_cvtsi128_si32(Bytes8(Chroma4(pairs0, pairs1, uWeights), _mm_setzero_si128()));
        const uint32_t v4 = (uint32_t)_mm_cvtsi128_si32(Bytes8(Chroma4(pairs0, pairs1, vWeights), _mm_setzero_si128()));
        for (int i = 0; i < 4; i++) {
            u[x / 2 + i] = (uint8_t)(u4 >> (8 * i));
            v[x / 2 + i] = (uint8_t)(v4 >> (8 * i));
        }
    }
    return x;
}
#endif

void Convert(SimdLevel level, const uint32_t* pixels, int width, int height, int pitchBytes,
             uint8_t* const planes[3], const int pitches[3])
{
    (void)level;
    for (int y = 0; y + 1 < height; y += 2) {
        const uint32_t* upper = (const uint32_t*)((const uint8_t*)pixels + (std::ptrdiff_t)y * pitchBytes);
        const uint32_t* lower = (const uint32_t*)((const uint8_t*)upper + pitchBytes);
        uint8_t* lumaUpper = planes[0] + (std::ptrdiff_t)y * pitches[0];
        uint8_t* lumaLower = lumaUpper + pitches[0];
        uint8_t* u = planes[1] + (std::ptrdiff_t)(y / 2) * pitches[1];
        uint8_t* v = planes[2] + (std::ptrdiff_t)(y / 2) * pitches[2];
        int from = 0;
#if QB_X86_SIMD
        if (level >= SIMD_SSE2) from = Sse2Rows(upper, lower, width, lumaUpper, lumaLower, u, v);
#endif
        PlainRows(upper, lower, from, width, lumaUpper, lumaLower, u, v);
    }
}

}  // namespace

void ConvertToYuv420(const uint32_t* pixels, int width, int height, int pitchBytes, uint8_t* const planes[3],
                     const int pitches[3])
{
    Convert(simdLevel, pixels, width, height, pitchBytes, planes, pitches);
}

void ConvertToYuv420Plain(const uint32_t* pixels, int width, int height, int pitchBytes, uint8_t* const planes[3],
                          const int pitches[3])
{
    Convert(SIMD_PLAIN, pixels, width, height, pitchBytes, planes, pitches);
}
