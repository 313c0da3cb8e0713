// Built with -mavx2 only: nothing here may be shared inline code that another
// translation unit could end up calling on a processor without AVX2.
#include "effects/fadeblur_avx2.h"

#include "core/simd.h"

#if QB_X86_SIMD
#include <immintrin.h>

size_t FadePixelsAvx2(uint32_t* pixels, size_t count, uint32_t m)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i factor = _mm256_set1_epi16((short)m);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i p = _mm256_loadu_si256((const __m256i*)(pixels + i));
        const __m256i lo = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(p, zero), factor), 8);
        const __m256i hi = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(p, zero), factor), 8);
        _mm256_storeu_si256((__m256i*)(pixels + i), _mm256_packus_epi16(lo, hi));
    }
    return i;
}

int WideBlurVerticalAvx2(const uint32_t* above, const uint32_t* below, const uint32_t* leaving, uint16_t* columns,
                         uint16_t* row, int width, int end)
{
    const __m256i ends = _mm256_set1_epi16((short)end);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(above + x)));
        const __m256i c = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(below + x)));
        const __m256i l = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(leaving + x)));
        const __m256i sums = _mm256_loadu_si256((const __m256i*)(columns + x * 4));
        const __m256i vertical =
            _mm256_add_epi16(_mm256_slli_epi16(sums, 3), _mm256_mullo_epi16(_mm256_add_epi16(a, c), ends));
        _mm256_storeu_si256((__m256i*)(row + x * 4), vertical);
        _mm256_storeu_si256((__m256i*)(columns + x * 4), _mm256_sub_epi16(_mm256_add_epi16(sums, c), l));
    }
    return x;
}

int WideBlurAcrossAvx2(const uint16_t* row, const uint32_t* centre, uint32_t* out, int width, int radius, int end,
                       int n, int weights, float reciprocal)
{
    const int r = radius;
    // The sums of pixels k and k + 1, four 32-bit lanes each.
    auto pair = [row](int k) { return _mm256_cvtepu16_epi32(_mm_loadu_si128((const __m128i*)(row + k * 4))); };
    // Box sums of pixels x and x + 1: the box of x is taps x - r .. x + r.
    __m256i sums = _mm256_setzero_si256();
    for (int d = -r; d <= r; d++) sums = _mm256_add_epi32(sums, pair(d));
    const __m256i endWeight = _mm256_set1_epi32(end);
    const __m256i centreWeight = _mm256_set1_epi32(n * weights);
    const __m256 scale = _mm256_set1_ps(reciprocal);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    // Pixels x and x + 1 from their box sums.
    auto two = [&](int x) {
        const __m256i ends = _mm256_add_epi32(pair(x - r - 1), pair(x + r + 1));
        const __m256i total = _mm256_add_epi32(_mm256_slli_epi32(sums, 3), _mm256_mullo_epi32(ends, endWeight));
        const __m256i nine = _mm256_add_epi32(_mm256_slli_epi32(total, 3), total);
        const __m256i pixels = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(centre + x)));
        const __m256i numerator = _mm256_add_epi32(nine, _mm256_mullo_epi32(pixels, centreWeight));
        return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(numerator), scale));
    };
    // The sums of x and x + 1 to those of x + 2 and x + 3: box of x + 2 = box of
    // x + (x + r + 1) - (x - r) + (x + r + 2) - (x - r + 1). Reads up to pixel
    // x + r + 3, so only while that lies inside the padded row.
    auto advance = [&](int x) {
        sums = _mm256_add_epi32(sums, _mm256_sub_epi32(_mm256_add_epi32(pair(x + r + 1), pair(x + r + 2)),
                                                       _mm256_add_epi32(pair(x - r), pair(x - r + 1))));
    };
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m256i first = two(x);
        advance(x);
        const __m256i second = two(x + 2);
        if (x + 8 <= width) advance(x + 2);
        // Lanes: low half pixels x, x + 2; high half x + 1, x + 3.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(first, second), _mm256_setzero_si256());
        _mm_storeu_si128((__m128i*)(out + x), _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(bytes, order)));
    }
    return x;
}

#endif
