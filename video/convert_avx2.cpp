// Built with -mavx2 only: no shared inline code here. The lane arithmetic is
// that of the plain converters (the same shifts, masks and signed pack).
#include "video/convert_avx2.h"

#include "core/simd.h"

#if QB_X86_SIMD
#include <immintrin.h>

namespace {

// The same mask in all eight 32-bit lanes.
inline __m256i Mask(uint32_t m) { return _mm256_set1_epi32((int)m); }

inline __m256i LanesBgr555(__m256i p)
{
    __m256i a = _mm256_slli_epi32(p, 7);
    const __m256i blue = _mm256_and_si256(a, Mask(0x7C00));
    a = _mm256_srli_epi32(a, 13);
    const __m256i green = _mm256_and_si256(a, Mask(0x3E0));
    a = _mm256_srli_epi32(a, 13);
    const __m256i red = _mm256_and_si256(a, Mask(0x1F));
    return _mm256_or_si256(_mm256_or_si256(blue, green), red);
}

inline __m256i LanesRgb555(__m256i p)
{
    __m256i a = _mm256_srli_epi32(p, 3);
    const __m256i blue = _mm256_and_si256(a, Mask(0x1F));
    a = _mm256_srli_epi32(a, 3);
    const __m256i green = _mm256_and_si256(a, Mask(0x3E0));
    a = _mm256_srli_epi32(a, 3);
    const __m256i red = _mm256_and_si256(a, Mask(0x7C00));
    return _mm256_or_si256(_mm256_or_si256(red, green), blue);
}

inline __m256i LanesBgr565(__m256i p)
{
    // The arithmetic shift copies blue's top bit above bit 15, so the signed pack keeps that bit
    // rather than saturating.
    const __m256i blue = _mm256_and_si256(_mm256_srai_epi32(_mm256_slli_epi32(p, 24), 16), Mask(0xFFFFF800));
    __m256i a = _mm256_srli_epi32(p, 5);
    const __m256i green = _mm256_and_si256(a, Mask(0x7E0));
    a = _mm256_srli_epi32(a, 14);
    const __m256i red = _mm256_and_si256(a, Mask(0x1F));
    return _mm256_or_si256(_mm256_or_si256(blue, green), red);
}

inline __m256i LanesRgb565(__m256i p)
{
    __m256i a = _mm256_srai_epi32(_mm256_slli_epi32(p, 8), 11);
    const __m256i blue = _mm256_and_si256(a, Mask(0x1F));
    a = _mm256_srai_epi32(a, 2);
    const __m256i green = _mm256_and_si256(a, Mask(0x7E0));
    a = _mm256_srai_epi32(a, 3);
    const __m256i red = _mm256_and_si256(a, Mask(0xFFFFF800));
    return _mm256_or_si256(_mm256_or_si256(red, green), blue);
}

// Sixteen pixels to sixteen words a step.
template <__m256i (*Lanes)(__m256i)>
int Convert16(const uint32_t* source, void* destination, int count)
{
    uint8_t* out = (uint8_t*)destination;
    int i = 0;
    // Each step reads 16 pixels and writes 32 bytes. The loop stops before any group that would
    // run past count.
    for (; i + 16 <= count; i += 16) {
        const __m256i low = Lanes(_mm256_loadu_si256((const __m256i*)(source + i)));
        const __m256i high = Lanes(_mm256_loadu_si256((const __m256i*)(source + i + 8)));
        // The pack works per 128-bit half: put the quarters back in order.
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8);
        _mm256_storeu_si256((__m256i*)(out + 2 * i), words);
    }
    // Always a multiple of 16, with fewer than 16 pixels left for the caller to convert from pixel
    // i on.
    return i;
}

// Eight pixels to 24 bytes: each half keeps the three colour bytes of its four
// pixels in its first 12 bytes, then the halves close up.
template <bool redFirst>
int Convert24(const uint32_t* source, void* destination, int count)
{
    uint8_t* out = (uint8_t*)destination;
    // _mm256_shuffle_epi8 picks bytes within each 128-bit half. Each group of three indexes takes
    // one pixel's three low bytes, in reverse order for red first, and the -1 entries zero the
    // half's last four bytes.
    const __m256i bytes = redFirst ? _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                                      2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)
                                   : _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                                      0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    // Dwords 0..2 and 4..6 hold the two halves' 12 bytes each. Putting them first makes the first
    // 24 bytes the eight pixels in order; the zeroed dwords 3 and 7 go last.
    const __m256i closeUp = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i p = _mm256_loadu_si256((const __m256i*)(source + i));
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(p, bytes), closeUp);
        // 16 bytes from the low half plus 8 from the high half make exactly 3 bytes per pixel.
        _mm_storeu_si128((__m128i*)(out + 3 * i), _mm256_castsi256_si128(packed));
        _mm_storel_epi64((__m128i*)(out + 3 * i + 16), _mm256_extracti128_si256(packed, 1));
    }
    return i;
}

}  // namespace

int ConvertBgr555Avx2(const uint32_t* s, void* d, int n) { return Convert16<LanesBgr555>(s, d, n); }
int ConvertRgb555Avx2(const uint32_t* s, void* d, int n) { return Convert16<LanesRgb555>(s, d, n); }
int ConvertBgr565Avx2(const uint32_t* s, void* d, int n) { return Convert16<LanesBgr565>(s, d, n); }
int ConvertRgb565Avx2(const uint32_t* s, void* d, int n) { return Convert16<LanesRgb565>(s, d, n); }
int ConvertBgr888Avx2(const uint32_t* s, void* d, int n) { return Convert24<true>(s, d, n); }
int ConvertRgb888Avx2(const uint32_t* s, void* d, int n) { return Convert24<false>(s, d, n); }

int ConvertXbgr8888Avx2(const uint32_t* source, void* destination, int count)
{
    uint8_t* out = (uint8_t*)destination;
    // Red and blue change places; green and the fourth byte stay.
    const __m256i swap = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15,
                                          2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    int i = 0;
    // Eight pixels per 32-byte store. The return value is a multiple of 8, leaving at most seven
    // pixels for the plain loop.
    for (; i + 8 <= count; i += 8) {
        const __m256i p = _mm256_loadu_si256((const __m256i*)(source + i));
        _mm256_storeu_si256((__m256i*)(out + 4 * i), _mm256_shuffle_epi8(p, swap));
    }
    return i;
}

#endif
