// Crossfade: the frame weight comes from the track value c as 1 - c, folded
// back above 1 so that 1..2 runs from the source to the frame again.
#include "effects/crossfade.h"

#include "anim/track.h"
#include "core/fixedpoint.h"
#include "core/frame.h"
#include "core/simd.h"
#include "core/workers.h"
#include "scene/scene.h"

#if QB_X86_SIMD
#include <emmintrin.h>
#endif

namespace {

// c starts at 0 and is then handed to EvaluateFloatTrack for the frame.
float CrossfadeValue(float frame)
{
    float c = 0.0f;
    EvaluateFloatTrack(effectTracks.crossfadeTrack, c, frame);
    return c;
}

}  // namespace

int GetCrossfadeState(float frame)
{
    const double c = CrossfadeValue(frame);
    // Values below 0.001, for example 0.0005, already count as no crossfade.
    if (c < 0.001) return 0;
    if (c <= 1.0) return 1;
    return 2;
}

// For example d 200, s 100 and a 128 give (25600 + 12700) >> 8 = 149. Because the shift divides by
// 256, a = 255 still lowers 255 to 254.
void CrossfadePixelsScalar(uint32_t* destination, const uint32_t* source, size_t count, uint32_t a)
{
    const uint32_t b = 255 - a;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t d = destination[i], s = source[i];
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8)
            out |= ((((d >> shift) & 0xFF) * a + ((s >> shift) & 0xFF) * b) >> 8) << shift;
        destination[i] = out;
    }
}

#if QB_X86_SIMD
// Bytes are widened to 16-bit lanes, multiplied, added and shifted back. The largest sum is 255 *
// 255 = 65025, so the saturating add never clips and the result equals the scalar one. The scalar
// loop blends the 0..3 pixels that are left.
static void CrossfadePixelsSse2(uint32_t* destination, const uint32_t* source, size_t count, uint32_t a)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i wa = _mm_set1_epi16((short)a);
    const __m128i wb = _mm_set1_epi16((short)(255 - a));
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i d = _mm_loadu_si128((const __m128i*)(destination + i));
        const __m128i s = _mm_loadu_si128((const __m128i*)(source + i));
        const __m128i lo = _mm_srli_epi16(_mm_adds_epu16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), wa),
                                                         _mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), wb)), 8);
        const __m128i hi = _mm_srli_epi16(_mm_adds_epu16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), wa),
                                                         _mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), wb)), 8);
        _mm_storeu_si128((__m128i*)(destination + i), _mm_packus_epi16(lo, hi));
    }
    CrossfadePixelsScalar(destination + i, source + i, count - i, a);
}
#endif

void CrossfadePixels(uint32_t* destination, const uint32_t* source, size_t count, uint32_t a)
{
#if QB_X86_SIMD
    // Only SSE2 is chosen here; the AVX2 path is not called from this dispatch.
    if (simdLevel >= SIMD_SSE2) return CrossfadePixelsSse2(destination, source, count, a);
#endif
    CrossfadePixelsScalar(destination, source, count, a);
}

void ApplyCrossfade(const uint32_t* source, float frame)
{
    if (!source || !::frame.frameBuffer) return;
    double c = CrossfadeValue(frame);
    // Folds values above 1 back down. For example c 1.3 becomes 0.7, so d is 0.3 and a is 76. c 0
    // and c 2 both give a = 255, which keeps the frame.
    if (c > 1.0) c = 2.0 - c;
    double d = 1.0 - c;
    if (d < 0.0) d = 0.0;
    if (d > 1.0) d = 1.0;
    int32_t a = TruncToInt32(d * 255.0);
    if (a > 255) a = 255;
    if (a < 0) a = 0;
    struct Job { const uint32_t* source; uint32_t a; } job = {source, (uint32_t)a};
    // The width * height pixels are split into runs, and every worker blends its own run. The
    // source is indexed by the same offset as the frame buffer.
    SplitItems((size_t)::frame.frameWidth * ::frame.frameHeight,
               [](void* c, size_t first, size_t count) {
                   const Job& j = *(const Job*)c;
                   CrossfadePixels(::frame.frameBuffer + first, j.source + first, count, j.a);
               },
               &job);
}
