// Clouds: every 60 units of position the layers move one depth forward (the
// ring turns and the photographs swap) and a new far layer fades in.
#include "effects/clouds.h"

#include "anim/track.h"
#include "core/fixedpoint.h"
#include "core/frame.h"
#include "core/log.h"
#include "core/simd.h"
#include "core/workers.h"
#include "resources/jpeg.h"

#if QB_X86_SIMD
#include <emmintrin.h>
#endif

// The one cloud state. The band jobs in UpdateClouds read its destination straight from here, not
// through their job context, so SetUpClouds must run before the first UpdateClouds that should
// draw.
CloudState clouds;

namespace {

// Starting centres of the layers. StepClouds reads only entries 2..4 as U and 3..5 as V, and each
// turn of the ring shifts every entry up one slot.
const float initialRing[cloudRingSize] = {0.3f, 0.7f, 0.1f, 0.2f, 0.9f, 0.33f, 0.12f, 0.56f, 0.95f, 0.23f, 0.3f};
constexpr float positionScale = -0.016666668f;   // 0xBC888889
constexpr float fadeInRate = 0.0072881356f;      // 0x3BEED150, 0.43 / 59
constexpr float layerLevel = 0.43f;              // 0x3EDC28F6

// Each colour byte times a, shifted right by 8; the fourth byte becomes 0.
inline uint32_t DimTexel(uint32_t t, uint32_t a)
{
    // Red and blue are multiplied together and green on its own, so each product has 8 free bits
    // above it and cannot reach its neighbour. For example t 0x00FF8040 and a 128 give 0x007F4020.
    return (((t & 0x00FF00FFu) * a >> 8) & 0x00FF00FFu) | (((t & 0x0000FF00u) * a >> 8) & 0x0000FF00u);
}

// du and u0 are read through u >> 13, and dv and v0 through v >> 12. a is the 0..255 factor that
// DimTexel applies to every texel of the layer.
struct CloudLayerSetup {
    uint32_t du, dv, u0, v0, a;
};

CloudLayerSetup SetUpCloudLayer(float scaleX, float scaleY, float centreU, float centreV, float intensity)
{
    CloudLayerSetup s;
    s.du = (uint32_t)TruncToInt32((double)scaleX * 4096.0);
    s.dv = (uint32_t)TruncToInt32((double)scaleY * 4096.0);
    s.u0 = (uint32_t)TruncToInt32(((double)centreU * 128.0 - (double)scaleX * 128.0) * 4096.0);
    s.v0 = (uint32_t)TruncToInt32(((double)centreV * 128.0 - (double)scaleY * 128.0) * 4096.0);
    double level = intensity;
    if (level < 0.0) level = 0.0;
    if (level > 1.0) level = 1.0;
    // After the clamp, intensity 0.43 gives a = 109 (0.43 * 255 = 109.65, truncated).
    int32_t a = TruncToInt32(level * 255.0);
    if (a < 0 || a > 255) a = 0;     // only a value that is not a number lands here
    s.a = (uint32_t)a;
    return s;
}

// Rows [first, last) of one layer; v runs on from row 0 in whole steps, so a
// band of rows gives the same texels as the whole texture at once.
template <bool add>
void CloudLayerRows(const Texel* source, Texel* destination, const CloudLayerSetup& s, int first, int last)
{
    uint32_t v = s.v0 + (uint32_t)first * s.dv;
    // Each call keeps its own row on the stack, so bands drawn at the same time never share it.
    alignas(16) uint32_t layer[256];
    for (int y = first; y < last; ++y, v += s.dv) {
        // Rows wrap every 512, so the picture tiles vertically. A scale of s moves v by s rows per
        // output row.
        const Texel* row = source + ((v >> 12) & 511) * 512;
        Texel* out = destination + y * 256;
        uint32_t* to = add ? layer : out;
        uint32_t u = s.u0;
        // u >> 13 indexes 256 even source columns, wrapping across the 512-wide picture. Combined
        // with the v steps, both axes advance s texels per pixel.
        for (int x = 0; x < 256; ++x, u += s.du) to[x] = DimTexel(row[2 * ((u >> 13) & 255)], s.a);
        // Adding layers are built in the scratch row first and then added into the output with
        // saturation; drawing layers write straight to the output.
        if (add) AddSaturatedPixels(out, layer, 256);
    }
}

template <bool add>
void CloudLayer(const Texel* source, Texel* destination, float scaleX, float scaleY, float centreU, float centreV,
                float intensity)
{
    // A picture that SetUpClouds could not allocate is null here, and its layer is skipped.
    if (!source || !destination) return;
    CloudLayerRows<add>(source, destination, SetUpCloudLayer(scaleX, scaleY, centreU, centreV, intensity), 0, 256);
}

}  // namespace

// Every byte is summed on its own, the fourth included, and capped at 255. For example bytes 0xF0
// and 0x20 give 0xFF, not 0x10.
void AddSaturatedPixelsScalar(uint32_t* destination, const uint32_t* source, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t s = ((destination[i] >> shift) & 0xFF) + ((source[i] >> shift) & 0xFF);
            out |= (s > 255 ? 255u : s) << shift;
        }
        destination[i] = out;
    }
}

void AddSaturatedPixels(uint32_t* destination, const uint32_t* source, size_t count)
{
    size_t i = 0;
#if QB_X86_SIMD
    if (simdLevel >= SIMD_SSE2) {
        // _mm_adds_epu8 is the unsigned saturating byte add, so each group of 4 pixels matches the
        // scalar result. The 0..3 pixels left over fall through to the scalar loop.
        for (; i + 4 <= count; i += 4) {
            const __m128i d = _mm_loadu_si128((const __m128i*)(destination + i));
            const __m128i s = _mm_loadu_si128((const __m128i*)(source + i));
            _mm_storeu_si128((__m128i*)(destination + i), _mm_adds_epu8(d, s));
        }
    }
#endif
    // Without SSE2, i is still 0 here and the scalar loop does the whole run.
    AddSaturatedPixelsScalar(destination + i, source + i, count - i);
}

void DrawCloudLayer(const Texel* source, Texel* destination, float scaleX, float scaleY, float centreU,
                    float centreV, float intensity)
{
    // The drawing form overwrites the destination texels.
    CloudLayer<false>(source, destination, scaleX, scaleY, centreU, centreV, intensity);
}

void AddCloudLayer(const Texel* source, Texel* destination, float scaleX, float scaleY, float centreU,
                   float centreV, float intensity)
{
    // The adding form saturates onto what earlier layers left.
    CloudLayer<true>(source, destination, scaleX, scaleY, centreU, centreV, intensity);
}

void ResetClouds()
{
    // Only the animation state is reset. The pictures and the destination stay as SetUpClouds left
    // them.
    for (int i = 0; i < cloudRingSize; ++i) clouds.cloudRing[i] = initialRing[i];
    clouds.cloudSwap = 0;
    clouds.cloudPosition = 0.0f;
    clouds.cloudLastFrame = 0.0f;
}

void SetUpClouds(Texel* destination)
{
    for (int i = 0; i < cloudRingSize; ++i) clouds.cloudRing[i] = initialRing[i];
    clouds.cloudSwap = 0;
    // Each picture needs 1 MiB (512 x 512 texels of 4 bytes). A failed allocation leaves the
    // pointer null and skips loading that file.
    clouds.cloudImageA = (Texel*)AllocAligned4K(512 * 512 * 4);
    clouds.cloudImageB = (Texel*)AllocAligned4K(512 * 512 * 4);
    if (clouds.cloudImageA) LoadJpeg(settings.mapDirectory, "clouds\\cloud1.jpg", clouds.cloudImageA, 512, 512);
    if (clouds.cloudImageB) LoadJpeg(settings.mapDirectory, "clouds\\cloud2.jpg", clouds.cloudImageB, 512, 512);
    // With a null destination, UpdateClouds still advances the animation but draws nothing.
    clouds.destination = destination;
}

CloudLayers StepClouds(float frame, float fadeFactor)
{
    float fade = 1.0f, speed = 1.0f;
    EvaluateFloatTrack(effectTracks.cloudFadeTrack, fade, frame);
    EvaluateFloatTrack(effectTracks.cloudSpeedTrack, speed, frame);
    // The track fade and the caller's fade scale all three intensities together.
    const double gain = (double)fade * (double)fadeFactor;

    // A last frame of 0 counts as no earlier frame, so the first call moves the position by
    // nothing.
    if (clouds.cloudLastFrame == 0.0f) clouds.cloudLastFrame = frame;
    // Elapsed frames times speed. For example going from frame 100 to frame 103 at speed 2 adds 6.
    clouds.cloudPosition =
        (float)((double)clouds.cloudPosition + ((double)frame - (double)clouds.cloudLastFrame) * (double)speed);
    clouds.cloudLastFrame = frame;
    // A wild speed track must not spin the wrap loop for ever.
    if (!(clouds.cloudPosition <= 1.0e7f)) clouds.cloudPosition = 0.0f;
    // Each whole 60 units turns the ring by one and flips the swap. For example a position of 130
    // leaves 10 after two turns, with the swap back where it was. The test above also fails for a
    // value that is not a number, which then restarts the position at 0.
    while (clouds.cloudPosition > 60.0f) {
        clouds.cloudPosition -= 60.0f;
        const float last = clouds.cloudRing[cloudRingSize - 1];
        // After a turn, layer i + 1 takes the centres layer i had. The layer that just reached
        // scale 2 therefore carries on as layer 1 from the same spot.
        for (int i = cloudRingSize - 1; i > 0; --i) clouds.cloudRing[i] = clouds.cloudRing[i - 1];
        clouds.cloudRing[0] = last;
        clouds.cloudSwap ^= 1;
    }

    const double p = clouds.cloudPosition;
    // Over positions 0..60, m runs from 0 to -1. The scales then run 3→2, 2→1 and 1→0, so each
    // layer ends exactly where the next one starts. A smaller scale covers fewer source texels per
    // pixel, which magnifies the picture.
    const double m = p * (double)positionScale;
    CloudLayers layers;
    layers.scale[0] = (float)(m + 3.0);
    layers.scale[1] = (float)(m + 2.0);
    layers.scale[2] = (float)(m + 1.0);
    for (int i = 0; i < 3; ++i) {
        layers.centreU[i] = clouds.cloudRing[2 + i];
        layers.centreV[i] = clouds.cloudRing[3 + i];
    }
    // At position 60, rising reaches 0.43 * 60 / 59, about 0.437. Layer 0 fades in from 0 and
    // layer 1 holds 0.43. Layer 2 fades to about -0.007, which SetUpCloudLayer clamps to a = 0.
    const double rising = p * (double)fadeInRate;
    layers.intensity[0] = (float)(rising * gain);
    layers.intensity[1] = (float)((double)layerLevel * gain);
    layers.intensity[2] = (float)(((double)layerLevel - rising) * gain);
    layers.swapped = clouds.cloudSwap;
    return layers;
}

void UpdateClouds(float frame, float fadeFactor)
{
    const CloudLayers layers = StepClouds(frame, fadeFactor);
    if (!clouds.destination) return;
    struct Job {
        const Texel* source[3];
        CloudLayerSetup setup[3];
    } job;
    // Layers 0 and 2 share one picture and layer 1 uses the other. Flipping at each turn hands
    // layer 1's picture to layer 2, so a picture stays with its layer as the layer moves one
    // depth.
    const Texel* x = layers.swapped ? clouds.cloudImageB : clouds.cloudImageA;
    const Texel* y = layers.swapped ? clouds.cloudImageA : clouds.cloudImageB;
    const Texel* sources[3] = {x, y, x};
    for (int i = 0; i < 3; ++i) {
        job.source[i] = sources[i];
        // One scale serves both axes, which keeps the texels square.
        job.setup[i] = SetUpCloudLayer(layers.scale[i], layers.scale[i], layers.centreU[i], layers.centreV[i],
                                       layers.intensity[i]);
    }
    // Every band lays all three layers over its own rows.
    RunBands(
        [](void* context, int band, int bands) {
            const Job& j = *(const Job*)context;
            int first, last;
            // BandRows gives this band its share of the 256 rows, and every layer is drawn over
            // just those rows.
            BandRows(256, band, bands, &first, &last);
            // Layer 0 has to come first: it overwrites the band's rows so that layers 1 and 2 add
            // onto this frame's texels.
            if (j.source[0]) CloudLayerRows<false>(j.source[0], clouds.destination, j.setup[0], first, last);
            for (int i = 1; i < 3; ++i)
                if (j.source[i]) CloudLayerRows<true>(j.source[i], clouds.destination, j.setup[i], first, last);
        },
        &job);
}
