// Credits: a still picture per 1000 units and a 500-column soft wipe between
// two pictures in the 1000 units after it. In the 500 x 300 frame the
// pictures go straight onto the colour plane (interlaced: every second row);
// any other frame gets them scaled bilinearly into the centred 5:3 view with
// black around it, and the wipe stretched to match.
#include "parts/credits.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/counters.h"
#include "core/fixedpoint.h"
#include "core/frame.h"
#include "core/simd.h"
#include "core/workers.h"
#include "parts/credits_avx2.h"
#include "resources/archive.h"
#include "resources/jpeg.h"

#if QB_X86_SIMD
#include <emmintrin.h>
#endif

CreditsState credits;

namespace {

const char* const creditsNames[creditsImageCount] = {
    "credits\\sw.jpg", "credits\\c1.jpg", "credits\\c2.jpg", "credits\\c3.jpg", "credits\\c4.jpg", "credits\\c5.jpg",
};

// "credits\1920x1080\sw.jpg": a larger set's member beside the small one.
void LargeName(char* out, size_t size, CreditsSize set, int picture)
{
    // Skipping the first eight characters drops the folder prefix, so the set's size folder goes
    // between the folder and the file name.
    std::snprintf(out, size, "credits\\%dx%d\\%s", set.width, set.height, creditsNames[picture] + 8);
}

// The rows the frame has, both fields counted when interlaced.
int FrameRows() { return (settings.renderFlags & RenderInterlaced) ? frame.frameHeight * 2 : frame.frameHeight; }

// Blends one pixel byte by byte: the incoming byte times the mask byte plus the outgoing byte
// times the mask's complement, each product shifted down by 8. For a = 200, b = 100 and a mask
// byte of 128, that is 200 * 128 >> 8 = 100 plus 100 * 127 >> 8 = 49, giving 149. The two parts of
// a byte never sum past 254, so adding whole words carries nothing into the next byte.
inline uint32_t WipePixel(uint32_t a, uint32_t b, uint32_t e)
{
    // The complement keeps only the low three bytes, so the outgoing picture adds nothing to the
    // top byte; that byte comes from the incoming picture and the mask alone.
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

void DrawView(uint32_t* plane, CreditsSize size, const Texel* a, const Texel* b, const uint32_t* wipeMask);

// The pictures for this frame: a larger set when one is loaded for it (never
// in the 500 x 300 frame's own arithmetic).
bool UseLarge() { return credits.large.width != 0 && !DefaultFrameSize(); }
CreditsSize PictureSize() { return UseLarge() ? credits.large : CreditsSize{creditsWidth, creditsHeight}; }
const Texel* Picture(int index) { return UseLarge() ? credits.largeImages[index].data() : credits.creditsImages[index]; }

// Puts one still picture on the plane by the cheapest path the frame allows: the scaled view for
// other frame sizes, a single copy for an unpadded 500 x 300 plane, and nearest sampling
// otherwise.
void CopyPicture(uint32_t* plane, const Texel* picture)
{
    if (!DefaultFrameSize()) {
        DrawView(plane, PictureSize(), picture, nullptr, nullptr);
        return;
    }
    if (frame.frameWidth == creditsWidth && frame.frameHeight == creditsHeight &&
        frame.frameStride == creditsWidth * 4) {
        std::memcpy(plane, picture, (size_t)creditsWidth * creditsHeight * 4);
        return;
    }
    // With a frameHeight of 150, for example, frame row y reads picture row 2y, which is every
    // second row.
    for (int y = 0; y < frame.frameHeight; ++y) {
        const Texel* source = picture + SourceIndex(y, frame.frameHeight, creditsHeight) * creditsWidth;
        uint32_t* out = (uint32_t*)((uint8_t*)plane + (size_t)y * frame.frameStride);
        for (int x = 0; x < frame.frameWidth; ++x) out[x] = source[SourceIndex(x, frame.frameWidth, creditsWidth)];
    }
}

// ---- Other frame sizes: the pictures scaled bilinearly into the 5:3 view ----

// A picture scaled to the view; the two in use are kept.
struct ScaledPicture {
    const Texel* source = nullptr;
    int sourceWidth = 0, sourceHeight = 0;
    int width = 0, height = 0;
    std::vector<Texel> pixels;
    // The value of scaledUses at the entry's last use. The entry with the smaller stamp is the one
    // replaced, and an empty entry holds 0.
    unsigned long long used = 0;
};
ScaledPicture scaledPictures[2];
unsigned long long scaledUses;

// 16.16 source position of output pixel i's centre, kept inside the picture.
inline int32_t SamplePosition(int i, int outSize, int inSize)
{
    // Maps the centre of output pixel i back into the source, then steps half a pixel left.
    // Scaling 500 columns to 1000, i = 0 gives 16384 - 32768, which is clamped to 0. i = 1 gives
    // 49152 - 32768 = 16384, a quarter of the way from source pixel 0 to pixel 1.
    const int64_t p = ((int64_t)(2 * i + 1) * inSize * 65536) / (2 * (int64_t)outSize) - 32768;
    const int64_t high = (int64_t)(inSize - 1) * 65536;
    return (int32_t)(p < 0 ? 0 : p > high ? high : p);
}

// Blends two pixels byte by byte with weight f out of 256. f = 0 returns a exactly, and f = 128
// gives the mean rounded down. Each byte stays within 255, so the bytes can be or-ed together.
inline uint32_t Lerp(uint32_t a, uint32_t b, uint32_t f)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        out |= ((ca * (256 - f) + cb * f) >> 8) << shift;
    }
    return out;
}

struct ScaleJob {
    const Texel* source;
    int sourceWidth, sourceHeight;
    Texel* out;
    int width, height;
};

// Scales one band's rows bilinearly. Each output pixel blends the four source pixels around its
// sample position, using the 8 bits below the integer part as weights. At the last row or column
// the neighbour is the same pixel, so no read goes past the picture.
void ScaleRows(void* context, int band, int bands)
{
    const ScaleJob& j = *(const ScaleJob*)context;
    int first, last;
    BandRows(j.height, band, bands, &first, &last);
    for (int y = first; y < last; ++y) {
        const int32_t sy = SamplePosition(y, j.height, j.sourceHeight);
        const int y0 = sy >> 16, y1 = y0 + 1 < j.sourceHeight ? y0 + 1 : y0;
        const uint32_t fy = (uint32_t)(sy >> 8) & 255;
        const Texel* r0 = j.source + (size_t)y0 * j.sourceWidth;
        const Texel* r1 = j.source + (size_t)y1 * j.sourceWidth;
        Texel* out = j.out + (size_t)y * j.width;
        for (int x = 0; x < j.width; ++x) {
            const int32_t sx = SamplePosition(x, j.width, j.sourceWidth);
            const int x0 = sx >> 16, x1 = x0 + 1 < j.sourceWidth ? x0 + 1 : x0;
            const uint32_t fx = (uint32_t)(sx >> 8) & 255;
            out[x] = Lerp(Lerp(r0[x0], r0[x1], fx), Lerp(r1[x0], r1[x1], fx), fy);
        }
    }
}

// A picture made for the view's size is used as it is.
const Texel* ScaledPictureOf(const Texel* picture, CreditsSize size, int width, int height)
{
    // A picture already the view's size is used as it is, with no scaling and no cache entry.
    if (size.width == width && size.height == height) return picture;
    ++scaledUses;
    for (ScaledPicture& s : scaledPictures)
        if (s.source == picture && s.sourceWidth == size.width && s.sourceHeight == size.height && s.width == width &&
            s.height == height) {
            s.used = scaledUses;
            return s.pixels.data();
        }
    // When neither entry matches, the one used less recently is rebuilt (entry 0 on a tie), so the
    // two pictures of a wipe both stay cached.
    ScaledPicture& s = scaledPictures[0].used <= scaledPictures[1].used ? scaledPictures[0] : scaledPictures[1];
    s.source = picture;
    s.sourceWidth = size.width;
    s.sourceHeight = size.height;
    s.width = width;
    s.height = height;
    s.used = scaledUses;
    s.pixels.resize((size_t)width * height);
    ScaleJob job = {picture, size.width, size.height, s.pixels.data(), width, height};
    RunBands(ScaleRows, &job);
    return s.pixels.data();
}

struct ViewJob {
    uint32_t* plane;
    ViewRect view;
    const Texel* a;         // scaled, view.width x view.height
    const Texel* b;         // null: copy a
    const uint32_t* mask;   // view.width entries
};

// Rows of the frame: black outside the view, the picture (or the wipe) inside.
void ViewRows(void* context, int band, int bands)
{
    const ViewJob& j = *(const ViewJob*)context;
    int first, last;
    BandRows(frame.frameHeight, band, bands, &first, &last);
    for (int y = first; y < last; ++y) {
        uint32_t* out = (uint32_t*)((uint8_t*)j.plane + (size_t)y * frame.frameStride);
        const int py = y - j.view.y;
        if (py < 0 || py >= j.view.height) {
            std::memset(out, 0, (size_t)frame.frameWidth * 4);
            continue;
        }
        // Inside the view, only the columns to its left and right are cleared, because the view's
        // own columns are written in full just below.
        std::memset(out, 0, (size_t)j.view.x * 4);
        const int right = j.view.x + j.view.width;
        std::memset(out + right, 0, (size_t)(frame.frameWidth - right) * 4);
        const size_t row = (size_t)py * j.view.width;
        if (j.b) WipePixels(out + j.view.x, j.a + row, j.b + row, j.mask, (size_t)j.view.width);
        else std::memcpy(out + j.view.x, j.a + row, (size_t)j.view.width * 4);
    }
}

// The 500 x 300 pictures fill the 5:3 view; a larger set its own shape, as
// large as the frame holds.
ViewRect PictureRect(CreditsSize size) { return FrameRectFor(size.width, size.height); }

// Draws a still picture (b null) or a wipe into the centred view. Both pictures are scaled once
// through the cache, and the 500-entry mask is resampled to the view's width.
void DrawView(uint32_t* plane, CreditsSize size, const Texel* a, const Texel* b, const uint32_t* wipeMask)
{
    const ViewRect view = PictureRect(size);
    ViewJob job = {plane, view, ScaledPictureOf(a, size, view.width, view.height), nullptr, nullptr};
    std::vector<uint32_t> mask;
    if (b) {
        job.b = ScaledPictureOf(b, size, view.width, view.height);
        // The 500-column mask stretched over the view, its grey steps interpolated.
        mask.resize((size_t)view.width);
        // Each mask entry is a grey, equal in its low three bytes, so Lerp's per-byte blend gives
        // a grey between two neighbouring steps.
        for (int x = 0; x < view.width; ++x) {
            const int32_t sx = SamplePosition(x, view.width, creditsWidth);
            const int m0 = sx >> 16, m1 = m0 + 1 < creditsWidth ? m0 + 1 : m0;
            mask[(size_t)x] = Lerp(wipeMask[m0], wipeMask[m1], (uint32_t)(sx >> 8) & 255);
        }
        job.mask = mask.data();
    }
    RunBands(ViewRows, &job);
}

// The remainder of t in thousands picks a 500-entry window of the wipe table, and the window moves
// one entry per unit.
void DrawWipe(uint32_t* plane, const Texel* a, const Texel* b, double t)
{
    // Truncation followed by the sign fix keeps r in 0..999. The window therefore starts at
    // 1..1000, and its last entry is at most 1499, inside the table.
    int32_t r = TruncToInt32(t) % 1000;
    if (r < 0) r += 1000;
    // At r = 0 the window lies in the zeros, so only the outgoing picture shows. At r = 500 the
    // falling ramp spans the whole width, from full incoming weight on the left to none on the
    // right. At r = 999 every column has full incoming weight.
    const uint32_t* mask = credits.wipeTable + (1000 - r);
    Count(CountCreditsWipes);
    if (!DefaultFrameSize()) {
        DrawView(plane, PictureSize(), a, b, mask);
        return;
    }
    if (frame.frameWidth == creditsWidth && frame.frameHeight == creditsHeight &&
        frame.frameStride == creditsWidth * 4) {
        for (int y = 0; y < creditsHeight; ++y) {
            const size_t row = (size_t)y * creditsWidth;
            WipePixels(plane + row, a + row, b + row, mask, creditsWidth);
        }
        return;
    }
    // Otherwise each frame pixel blends the nearest picture pixel, using the mask entry of that
    // source column.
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

// Builds the table the wipe slides along: 500 entries of full weight, then a 500-step falling grey
// ramp, then 500 zeros. Ramp entry k is trunc((500 - k) * 0.51) copied into the low three bytes,
// so k = 0 gives 255 and k = 499 gives 0.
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

// Each 500 x 300 buffer is allocated only once and refilled on later calls. A failed allocation
// leaves a null, which makes DrawCredits draw nothing.
void LoadCredits()
{
    MakeWipeTable();
    for (int i = 0; i < creditsImageCount; ++i) {
        if (!credits.creditsImages[i]) credits.creditsImages[i] = (Texel*)AllocAligned4K(creditsWidth * creditsHeight * 4);
        if (credits.creditsImages[i])
            LoadJpeg(settings.mapDirectory, creditsNames[i], credits.creditsImages[i], creditsWidth, creditsHeight);
    }
    // A show made before the larger pictures has none of them: no word about that.
    for (int s = 0; s < creditsLargeSetCount; ++s) {
        // A set counts as present only when all six members are found; the inner loop stops at the
        // first one missing.
        credits.largePresent[s] = true;
        for (int i = 0; i < creditsImageCount && credits.largePresent[s]; ++i) {
            char name[96], path[192];
            LargeName(name, sizeof name, creditsLargeSets[s], i);
            std::snprintf(path, sizeof path, "%s\\%s", settings.mapDirectory, name);
            credits.largePresent[s] = ArchiveHasMember(path);
        }
    }
    // The 500 x 300 buffers were just reloaded in place, so cache entries keyed by their pointers
    // could hold old pixels; the cache and any held larger set are dropped before
    // FitCreditsToFrame picks again.
    credits.large = {0, 0};
    for (auto& image : credits.largeImages) std::vector<Texel>().swap(image);
    for (ScaledPicture& p : scaledPictures) p = ScaledPicture{};
    FitCreditsToFrame();
}

// Sets are tried largest first, and the first that fits both width and rows wins. A 2560 x 1440
// frame gets 1920 x 1080, and a 1280 x 720 frame gets none.
CreditsSize CreditsSetFor(int frameWidth, int frameRows)
{
    for (int s = 0; s < creditsLargeSetCount; ++s) {
        const CreditsSize set = creditsLargeSets[s];
        if (credits.largePresent[s] && set.width <= frameWidth && set.height <= frameRows) return set;
    }
    return {0, 0};
}

void FitCreditsToFrame()
{
    const CreditsSize want = CreditsSetFor(frame.frameWidth, FrameRows());
    // Nothing happens while the wanted set equals the one held (no set included), so DrawCredits
    // can call this every frame.
    if (want.width == credits.large.width && want.height == credits.large.height) return;
    for (auto& image : credits.largeImages) std::vector<Texel>().swap(image);
    credits.large = {0, 0};
    credits.creditsWiping = 0;     // its pictures are gone
    if (!want.width) return;
    for (int i = 0; i < creditsImageCount; ++i) {
        credits.largeImages[i].assign((size_t)want.width * want.height, 0);
        char name[96];
        LargeName(name, sizeof name, want, i);
        LoadJpeg(settings.mapDirectory, name, credits.largeImages[i].data(), want.width, want.height);
    }
    credits.large = want;
}

void WipePixelsScalar(uint32_t* out, const Texel* a, const Texel* b, const uint32_t* mask, size_t count)
{
    for (size_t i = 0; i < count; ++i) out[i] = WipePixel(a[i], b[i], mask[i]);
}

#if QB_X86_SIMD
// Four pixels per step, with the scalar arithmetic. Bytes widen to 16-bit lanes, where a product
// of at most 255 * 255 fits; they shift down by 8 and pack back. The 0 to 3 leftover pixels go to
// the scalar loop.
static void WipePixelsSse2(uint32_t* out, const Texel* a, const Texel* b, const uint32_t* mask, size_t count)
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
#endif

// Takes the widest routine the processor allows. The AVX2 path handles whole groups of 8 and
// leaves at most 7 pixels to the scalar loop.
void WipePixels(uint32_t* out, const Texel* a, const Texel* b, const uint32_t* mask, size_t count)
{
#if QB_X86_SIMD
    if (simdLevel == SIMD_AVX2) {
        const size_t done = WipePixelsAvx2(out, a, b, mask, count);
        return WipePixelsScalar(out + done, a + done, b + done, mask + done, count - done);
    }
    if (simdLevel >= SIMD_SSE2) return WipePixelsSse2(out, a, b, mask, count);
#endif
    WipePixelsScalar(out, a, b, mask, count);
}

// Below 11000, the thousand that f falls in picks a still picture on even thousands and a wipe on
// odd ones. Past 11000, only a wipe already under way continues.
void DrawCredits(uint32_t* colourPlane, float f)
{
    if (!colourPlane) return;
    for (int i = 0; i < creditsImageCount; ++i)
        if (!credits.creditsImages[i]) return;
    // The frame may have grown after loading (the setup dialog's native size).
    if (!DefaultFrameSize()) FitCreditsToFrame();
    // range is f's whole thousands, capped at 10. f = 3500 gives range 3: a wipe from picture 1 to
    // picture 2 at t = 2500, so r = 500. f = 4200 gives range 4, a still of picture 2, and
    // negative f gives range 0.
    if (f < 11000.0f) {
        int range = 0;
        while (range < 10 && f >= 1000.0f * (float)(range + 1)) ++range;
        if (range % 2 == 0) {
            CopyPicture(colourPlane, Picture(range / 2));
            // A still picture ends any wipe, so once range 10 has been drawn, frames from 11000 on
            // draw nothing.
            credits.creditsWiping = 0;
            return;
        }
        credits.creditsWiping = 1;
        credits.incoming = Picture((range + 1) / 2);
        credits.outgoing = Picture((range - 1) / 2);
    } else if (!credits.creditsWiping) {
        return;
    }
    DrawWipe(colourPlane, credits.incoming, credits.outgoing, (double)f - 1000.0);
}
