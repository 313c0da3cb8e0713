// Row converters. The 16-bit ones compute the fields on 32-bit lanes with the
// shifts and masks below (arithmetic shifts where a 5-6-5 field lands in bits
// 11..15, so that the signed-saturating pack keeps its top bit) and pack to
// words with signed saturation. The SSE2 loops do the same on 4 or 8 pixels
// at once; the scalar versions are the reference the tests hold them to.
// Every converter writes exactly count pixels: a last group of fewer than
// four is done pixel by pixel instead of running past the row.
#include "video/convert.h"

#include <cstring>

#include "core/simd.h"

#if QB_X86_SIMD
#include <emmintrin.h>
#endif

namespace {

// Clamps to the int16 range and returns the low 16 bits, the scalar twin of the signed-saturating
// pack. The pixel functions hand it only values already in range, so they come back unchanged:
// -1016 (0xFFFFFC08) gives 0xFC08.
inline uint16_t PackSigned(int32_t v)
{
    if (v < -32768)
        v = -32768;
    if (v > 32767)
        v = 32767;
    return (uint16_t)v;
}

// Each field keeps its byte's top five bits: blue goes to bits 10..14, green to 5..9 and red to
// 0..4. The first shift of 7 lets each later shift by 13 bring the next field under its mask. The
// result is at most 0x7FFF, so it never saturates.
inline uint16_t PixelBgr555(uint32_t p)
{
    uint32_t a = p << 7;
    const uint32_t blue = a & 0x7C00;
    a >>= 13;
    const uint32_t green = a & 0x3E0;
    a >>= 13;
    const uint32_t red = a & 0x1F;
    return PackSigned((int32_t)(blue | green | red));
}

// Red goes to bits 10..14, green to 5..9 and blue to 0..4. Shifts of 3, 6 and 9 in all bring p's
// bits 3..7, 11..15 and 19..23 under their masks.
inline uint16_t PixelRgb555(uint32_t p)
{
    uint32_t a = p >> 3;
    const uint32_t blue = a & 0x1F;
    a >>= 3;
    const uint32_t green = a & 0x3E0;
    a >>= 3;
    const uint32_t red = a & 0x7C00;
    return PackSigned((int32_t)(red | green | blue));
}

// Blue's byte moves to the top and comes back by an arithmetic shift. That lands its top five bits
// at 11..15 and copies blue's top bit into bits 16..31, so the value is negative exactly when that
// bit is set. Green's top six bits land in 5..10 and red's top five in 0..4.
inline uint16_t PixelBgr565(uint32_t p)
{
    const int32_t blue = ((int32_t)(p << 24) >> 16) & (int32_t)0xFFFFF800;
    uint32_t a = p >> 5;
    const uint32_t green = a & 0x7E0;
    a >>= 14;
    const uint32_t red = a & 0x1F;
    return PackSigned(blue | (int32_t)(green | red));
}

// After the arithmetic shift by 11, blue's top five bits sit at 0..4. Two more bits down put
// green's top six at 5..10, and three more put red's top five at 11..15 with red's top bit copied
// above them. Example: p = 0x00FF8040 gives 0x08 | 0x400 | 0xFFFFF800, which packs to 0xFC08.
inline uint16_t PixelRgb565(uint32_t p)
{
    int32_t a = (int32_t)(p << 8) >> 11;
    const int32_t blue = a & 0x1F;
    a >>= 2;
    const int32_t green = a & 0x7E0;
    a >>= 3;
    const int32_t red = a & (int32_t)0xFFFFF800;
    return PackSigned(red | green | blue);
}

// 0xAARRGGBB byte-swaps to 0xBBGGRRAA, and rotating right by 8 gives 0xAABBGGRR: red and blue
// trade places, while green and the top byte stay.
inline uint32_t PixelXbgr8888(uint32_t p)
{
    const uint32_t swapped = __builtin_bswap32(p);
    return (swapped >> 8) | (swapped << 24);
}

template <uint16_t (*Pixel)(uint32_t)>
void Convert16Scalar(const uint32_t* source, void* destination, int count)
{
    // memcpy stores each word without needing a 2-byte aligned destination.
    uint8_t* out = (uint8_t*)destination;
    for (int i = 0; i < count; i++) {
        const uint16_t word = Pixel(source[i]);
        memcpy(out + 2 * i, &word, 2);
    }
}

// Bytes of pixel p in memory order for the two 24-bit formats.
inline uint32_t Bytes888(uint32_t p, bool redFirst)
{
    // With redFirst, the byte swap shifted down 8 gives 0x00BBGGRR, whose low byte, red, is stored
    // first. Otherwise the low three bytes of p put blue first. The top byte is dropped either
    // way.
    return redFirst ? __builtin_bswap32(p) >> 8 : (p & 0xFFFFFF);
}

template <bool redFirst>
void Convert24Scalar(const uint32_t* source, void* destination, int count)
{
    uint8_t* out = (uint8_t*)destination;
    for (int i = 0; i < count; i++) {
        const uint32_t bytes = Bytes888(source[i], redFirst);
        out[3 * i + 0] = (uint8_t)bytes;
        out[3 * i + 1] = (uint8_t)(bytes >> 8);
        out[3 * i + 2] = (uint8_t)(bytes >> 16);
    }
}

// Four pixels become three words: no byte stores in the loop.
template <bool redFirst>
void Convert24Words(const uint32_t* source, void* destination, int count)
{
    uint8_t* out = (uint8_t*)destination;
    int i = 0;
    // Word 0 holds pixel 0's three bytes and pixel 1's first. Word 1 holds pixel 1's last two and
    // pixel 2's first two. Word 2 holds pixel 2's last and all three of pixel 3. In little-endian
    // memory this is Convert24Scalar's byte layout.
    for (; i + 4 <= count; i += 4) {
        const uint32_t p0 = Bytes888(source[i], redFirst), p1 = Bytes888(source[i + 1], redFirst);
        const uint32_t p2 = Bytes888(source[i + 2], redFirst), p3 = Bytes888(source[i + 3], redFirst);
        const uint32_t words[3] = { p0 | (p1 << 24), (p1 >> 8) | (p2 << 16), (p2 >> 16) | (p3 << 8) };
        memcpy(out + 3 * i, words, 12);
    }
    // Converts the zero to three pixels left over, or the whole row when count is below 4.
    Convert24Scalar<redFirst>(source + i, out + 3 * i, count - i);
}

void ConvertXbgr8888Scalar(const uint32_t* source, void* destination, int count)
{
    uint8_t* out = (uint8_t*)destination;
    for (int i = 0; i < count; i++) {
        const uint32_t word = PixelXbgr8888(source[i]);
        memcpy(out + 4 * i, &word, 4);
    }
}

void ConvertXrgb8888Scalar(const uint32_t* source, void* destination, int count)
{
    uint8_t* out = (uint8_t*)destination;
    for (int i = 0; i < count; i++)
        memcpy(out + 4 * i, source + i, 4);
}

#if QB_X86_SIMD

inline __m128i Mask(uint32_t m) { return _mm_set1_epi32((int)m); }

// Four pixels to four 32-bit results, the lane arithmetic of the scalar versions.
inline __m128i LanesBgr555(__m128i p)
{
    __m128i a = _mm_slli_epi32(p, 7);
    const __m128i blue = _mm_and_si128(a, Mask(0x7C00));
    a = _mm_srli_epi32(a, 13);
    const __m128i green = _mm_and_si128(a, Mask(0x3E0));
    a = _mm_srli_epi32(a, 13);
    const __m128i red = _mm_and_si128(a, Mask(0x1F));
    return _mm_or_si128(_mm_or_si128(blue, green), red);
}

inline __m128i LanesRgb555(__m128i p)
{
    __m128i a = _mm_srli_epi32(p, 3);
    const __m128i blue = _mm_and_si128(a, Mask(0x1F));
    a = _mm_srli_epi32(a, 3);
    const __m128i green = _mm_and_si128(a, Mask(0x3E0));
    a = _mm_srli_epi32(a, 3);
    const __m128i red = _mm_and_si128(a, Mask(0x7C00));
    return _mm_or_si128(_mm_or_si128(red, green), blue);
}

inline __m128i LanesBgr565(__m128i p)
{
    // The arithmetic shift gives blue's top bit its sign copies, so _mm_packs_epi32 keeps bit 15
    // rather than saturating to 0x7FFF.
    const __m128i blue = _mm_and_si128(_mm_srai_epi32(_mm_slli_epi32(p, 24), 16), Mask(0xFFFFF800));
    __m128i a = _mm_srli_epi32(p, 5);
    const __m128i green = _mm_and_si128(a, Mask(0x7E0));
    a = _mm_srli_epi32(a, 14);
    const __m128i red = _mm_and_si128(a, Mask(0x1F));
    return _mm_or_si128(_mm_or_si128(blue, green), red);
}

inline __m128i LanesRgb565(__m128i p)
{
    // Every shift here is arithmetic, so red's sign copy survives to the last mask, which keeps
    // bits 11..31.
    __m128i a = _mm_srai_epi32(_mm_slli_epi32(p, 8), 11);
    const __m128i blue = _mm_and_si128(a, Mask(0x1F));
    a = _mm_srai_epi32(a, 2);
    const __m128i green = _mm_and_si128(a, Mask(0x7E0));
    a = _mm_srai_epi32(a, 3);
    const __m128i red = _mm_and_si128(a, Mask(0xFFFFF800));
    return _mm_or_si128(_mm_or_si128(red, green), blue);
}

template <__m128i (*Lanes)(__m128i), uint16_t (*Pixel)(uint32_t)>
void Convert16Sse2(const uint32_t* source, void* destination, int count)
{
    uint8_t* out = (uint8_t*)destination;
    int i = 0;
    // Two groups of four 32-bit results pack to eight words, written by one 16-byte store at byte
    // 2*i.
    for (; i + 8 <= count; i += 8) {
        const __m128i low = Lanes(_mm_loadu_si128((const __m128i*)(source + i)));
        const __m128i high = Lanes(_mm_loadu_si128((const __m128i*)(source + i + 4)));
        _mm_storeu_si128((__m128i*)(out + 2 * i), _mm_packs_epi32(low, high));
    }
    // A leftover group of four packs with itself, and only its low 8 bytes are stored. Example:
    // count 13 runs one group of eight, this group of four, then one scalar pixel.
    if (i + 4 <= count) {
        const __m128i low = Lanes(_mm_loadu_si128((const __m128i*)(source + i)));
        _mm_storel_epi64((__m128i*)(out + 2 * i), _mm_packs_epi32(low, low));
        i += 4;
    }
    // Pixel must compute what Lanes does, so every pixel of a row comes out alike.
    Convert16Scalar<Pixel>(source + i, out + 2 * i, count - i);
}

void ConvertXbgr8888Sse2(const uint32_t* source, void* destination, int count)
{
    uint8_t* out = (uint8_t*)destination;
    int i = 0;
    // Green and the top byte stay in place, red moves from bits 16..23 to 0..7, and blue moves
    // from 0..7 to 16..23, as in PixelXbgr8888.
    for (; i + 4 <= count; i += 4) {
        const __m128i p = _mm_loadu_si128((const __m128i*)(source + i));
        const __m128i kept = _mm_and_si128(p, Mask(0xFF00FF00));
        const __m128i red = _mm_and_si128(_mm_srli_epi32(p, 16), Mask(0xFF));
        const __m128i blue = _mm_slli_epi32(_mm_and_si128(p, Mask(0xFF)), 16);
        _mm_storeu_si128((__m128i*)(out + 4 * i), _mm_or_si128(kept, _mm_or_si128(red, blue)));
    }
    ConvertXbgr8888Scalar(source + i, out + 4 * i, count - i);
}

// Four pixels to twelve bytes: each 64-bit lane packs its two pixels into six
// bytes, the high lane then moves down two bytes against the low one.
template <bool redFirst>
void Convert24Sse2(const uint32_t* source, void* destination, int count)
{
    uint8_t* out = (uint8_t*)destination;
    // After the unpacks below, low24 keeps the first pixel's bytes 0..2 in each 64-bit lane.
    // high24 keeps the second pixel's bytes 0..2, which the lane shift by 8 has moved to bytes
    // 3..5. lowLane selects the low 64-bit lane.
    const __m128i low24 = _mm_set_epi32(0, 0, 0, 0x00FFFFFF);
    const __m128i high24 = _mm_set_epi32(0, 0, 0x0000FFFF, (int)0xFF000000);
    const __m128i lowLane = _mm_set_epi32(0, 0, -1, -1);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i p = _mm_loadu_si128((const __m128i*)(source + i));
        // Swaps bytes 0 and 2 of each pixel, as Bytes888 does for red first, and drops the top
        // byte.
        if (redFirst) {
            p = _mm_or_si128(_mm_and_si128(p, Mask(0x0000FF00)),
                             _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 16), Mask(0xFF)),
                                          _mm_slli_epi32(_mm_and_si128(p, Mask(0xFF)), 16)));
        }
        const __m128i lowMask = _mm_unpacklo_epi64(low24, low24);
        const __m128i highMask = _mm_unpacklo_epi64(high24, high24);
        // Per lane: bytes 0..2 of the first pixel, then bytes 0..2 of the second.
        const __m128i lanes = _mm_or_si128(_mm_and_si128(p, lowMask), _mm_and_si128(_mm_srli_epi64(p, 8), highMask));
        // The high lane's six bytes move from bytes 8..13 down to 6..11, right after the low
        // lane's six.
        const __m128i packed = _mm_or_si128(_mm_and_si128(lanes, lowLane),
                                            _mm_srli_si128(_mm_andnot_si128(lowLane, lanes), 2));
        // Bytes 0..7 are stored here and bytes 8..11 by the memcpy: exactly 12 bytes per four
        // pixels, never a full 16-byte store.
        _mm_storel_epi64((__m128i*)(out + 3 * i), packed);
        const uint32_t tail = (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(packed, 8));
        memcpy(out + 3 * i + 8, &tail, 4);
    }
    Convert24Scalar<redFirst>(source + i, out + 3 * i, count - i);
}

#endif

}  // namespace

#if QB_X86_SIMD
// The lanes when the level allows them, else the plain loop.
template <RowConverter Lanes, RowConverter Plain>
void AtLevel(const uint32_t* s, void* d, int n)
{
    if (simdLevel >= SIMD_SSE2) Lanes(s, d, n);
    else Plain(s, d, n);
}

void ConvertBgr555(const uint32_t* s, void* d, int n)
{
    AtLevel<Convert16Sse2<LanesBgr555, PixelBgr555>, Convert16Scalar<PixelBgr555>>(s, d, n);
}
void ConvertRgb555(const uint32_t* s, void* d, int n)
{
    AtLevel<Convert16Sse2<LanesRgb555, PixelRgb555>, Convert16Scalar<PixelRgb555>>(s, d, n);
}
void ConvertBgr565(const uint32_t* s, void* d, int n)
{
    AtLevel<Convert16Sse2<LanesBgr565, PixelBgr565>, Convert16Scalar<PixelBgr565>>(s, d, n);
}
void ConvertRgb565(const uint32_t* s, void* d, int n)
{
    AtLevel<Convert16Sse2<LanesRgb565, PixelRgb565>, Convert16Scalar<PixelRgb565>>(s, d, n);
}
void ConvertXbgr8888(const uint32_t* s, void* d, int n) { AtLevel<ConvertXbgr8888Sse2, ConvertXbgr8888Scalar>(s, d, n); }
// Below SSE2 the 24-bit formats take the word-writing loop, whereas rowConvertersScalar holds the
// bytewise ones.
void ConvertBgr888(const uint32_t* s, void* d, int n) { AtLevel<Convert24Sse2<true>, Convert24Words<true>>(s, d, n); }
void ConvertRgb888(const uint32_t* s, void* d, int n) { AtLevel<Convert24Sse2<false>, Convert24Words<false>>(s, d, n); }
#else
void ConvertBgr555(const uint32_t* s, void* d, int n) { Convert16Scalar<PixelBgr555>(s, d, n); }
void ConvertRgb555(const uint32_t* s, void* d, int n) { Convert16Scalar<PixelRgb555>(s, d, n); }
void ConvertBgr565(const uint32_t* s, void* d, int n) { Convert16Scalar<PixelBgr565>(s, d, n); }
void ConvertRgb565(const uint32_t* s, void* d, int n) { Convert16Scalar<PixelRgb565>(s, d, n); }
void ConvertXbgr8888(const uint32_t* s, void* d, int n) { ConvertXbgr8888Scalar(s, d, n); }
void ConvertBgr888(const uint32_t* s, void* d, int n) { Convert24Words<true>(s, d, n); }
void ConvertRgb888(const uint32_t* s, void* d, int n) { Convert24Words<false>(s, d, n); }
#endif

void ConvertXrgb8888(const uint32_t* source, void* destination, int count)
{
    // A count of zero or less writes nothing; a negative count cast to size_t would be a huge
    // length.
    if (count > 0)
        memcpy(destination, source, (size_t)count * 4);
}

// Must follow ConverterIndex order, since ChooseConverter's result indexes this table.
const RowConverter rowConverters[8] = {
    ConvertBgr555, ConvertRgb555, ConvertBgr565, ConvertRgb565,
    ConvertBgr888, ConvertRgb888, ConvertXbgr8888, ConvertXrgb8888,
};

const RowConverter rowConvertersScalar[8] = {
    Convert16Scalar<PixelBgr555>, Convert16Scalar<PixelRgb555>,
    Convert16Scalar<PixelBgr565>, Convert16Scalar<PixelRgb565>,
    Convert24Scalar<true>, Convert24Scalar<false>,
    ConvertXbgr8888Scalar, ConvertXrgb8888Scalar,
};

int ChooseConverter(int bitCount, uint32_t redMask, uint32_t greenMask)
{
    if (bitCount <= 8)
        return -1;
    // Depth gives the base index: 16 bits gives 2, 24 gives 4 and 32 gives 6. A green mask without
    // bit 10 (0x3E0 rather than 0x7E0) steps back to the 555 pair. A red mask not holding bit 0
    // takes the second entry of the pair. Example: 16 bits with red 0xF800 and green 0x7E0 gives 2
    // + 1 = 3, IndexRgb565; 32 bits with red 0xFF0000 gives 7, the plain copy.
    int index = (bitCount - 8) / 4;
    if (!(greenMask & 0x400))
        index -= 2;
    if (!(redMask & 1))
        index += 1;
    // Depths other than 16, 24 and 32 would index past the table.
    return index >= 0 && index < 8 ? index : -1;
}
