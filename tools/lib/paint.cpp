/*
 * Paints into float RGB canvases for generated pictures. It covers blending, bilinear sampling and
 * resizing, separable box blur, soft-edged shapes, hash-based randomness and gradient noise,
 * FreeType text and JPEG encoding. Blend does every single-pixel write from the shape and text
 * drawers; it clips to the canvas, so shapes can lie partly off it. Text calls share one cache of
 * faces keyed by font file and reset the pixel size on each use. Channels are only clamped to 0..1
 * when EncodeJpeg turns them into bytes.
 */
#include "tools/lib/paint.h"

#include <climits>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <jpeglib.h>
#include <ft2build.h>
#include FT_FREETYPE_H

// Maps 0xRRGGBB to 0..1 channels; e.g. 0xFF8000 gives (1, about 0.502, 0).
Rgb Hex(uint32_t rgb) {
    return {float((rgb >> 16) & 255) / 255.0f, float((rgb >> 8) & 255) / 255.0f, float(rgb & 255) / 255.0f};
}

float Clamp01(float x) { return x < 0 ? 0 : (x > 1 ? 1 : x); }

// Hermite ease; e.g. e0 = 0, e1 = 2, x = 0.5 gives t = 0.25 and 0.15625. e0 must differ from e1.
float SmoothStep(float e0, float e1, float x) {
    float t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

Canvas MakeCanvas(int width, int height, Rgb fill) {
    Canvas c;
    c.width = width;
    c.height = height;
    c.px.assign(size_t(width) * size_t(height), fill);
    return c;
}

void Blend(Canvas& c, int x, int y, Rgb colour, float alpha) {
    // Off-canvas pixels and non-positive alpha are ignored; alpha above 1 is capped at 1.
    if (x < 0 || y < 0 || x >= c.width || y >= c.height || alpha <= 0) return;
    Rgb& p = c.At(x, y);
    p = Mix(p, colour, std::min(alpha, 1.0f));
}

// Bilinear lookup that tiles the canvas in both directions; the modulo correction handles
// negatives, e.g. x = -0.25 on width 8 gives x0 = 7, x1 = 0, tx = 0.75.
Rgb SampleWrap(const Canvas& c, float x, float y) {
    float fx = std::floor(x), fy = std::floor(y);
    float tx = x - fx, ty = y - fy;
    int x0 = int(fx) % c.width, y0 = int(fy) % c.height;
    if (x0 < 0) x0 += c.width;
    if (y0 < 0) y0 += c.height;
    int x1 = (x0 + 1) % c.width, y1 = (y0 + 1) % c.height;
    Rgb a = Mix(c.At(x0, y0), c.At(x1, y0), tx);
    Rgb b = Mix(c.At(x0, y1), c.At(x1, y1), tx);
    return Mix(a, b, ty);
}

Canvas Resized(const Canvas& c, int width, int height) {
    Canvas out = MakeCanvas(width, height, {0, 0, 0});
    // Output pixel centres map to source positions (x+0.5)*kx-0.5, clamped to the edge; e.g. width
    // 4 to 2 gives kx = 2, sampling 0.5 and 2.5, each averaging a pair. Only two source pixels per
    // axis are read.
    const float kx = float(c.width) / float(width), ky = float(c.height) / float(height);
    for (int y = 0; y < height; y++) {
        const float sy = std::clamp((float(y) + 0.5f) * ky - 0.5f, 0.0f, float(c.height - 1));
        const int y0 = int(sy), y1 = std::min(y0 + 1, c.height - 1);
        const float ty = sy - float(y0);
        for (int x = 0; x < width; x++) {
            const float sx = std::clamp((float(x) + 0.5f) * kx - 0.5f, 0.0f, float(c.width - 1));
            const int x0 = int(sx), x1 = std::min(x0 + 1, c.width - 1);
            const float tx = sx - float(x0);
            out.At(x, y) = Mix(Mix(c.At(x0, y0), c.At(x1, y0), tx), Mix(c.At(x0, y1), c.At(x1, y1), tx), ty);
        }
    }
    return out;
}

// Mirrors in place by reversing each row.
void FlipHorizontal(Canvas& c) {
    for (int y = 0; y < c.height; y++)
        std::reverse(c.px.begin() + size_t(y) * size_t(c.width), c.px.begin() + size_t(y + 1) * size_t(c.width));
}

// Moving average of 2*radius+1 samples along a strided line, kept as a running sum, so cost does
// not depend on radius. The line is copied to tmp first because results go back into the same
// pixels. E.g. radius 1 on 0, 3, 6 with edges clamped gives 1, 3, 5.
static void BlurLine(Rgb* line, int n, int stride, int radius, bool wrap, std::vector<Rgb>& tmp) {
    tmp.resize(size_t(n));
    for (int i = 0; i < n; i++) tmp[size_t(i)] = line[size_t(i) * size_t(stride)];
    auto get = [&](int i) {
        if (wrap) return tmp[size_t(((i % n) + n) % n)];
        return tmp[size_t(std::clamp(i, 0, n - 1))];
    };
    Rgb sum = {0, 0, 0};
    for (int i = -radius; i <= radius; i++) sum = sum + get(i);
    float k = 1.0f / float(2 * radius + 1);
    for (int i = 0; i < n; i++) {
        line[size_t(i) * size_t(stride)] = sum * k;
        sum = sum + get(i + radius + 1) - get(i - radius);
    }
}

// A horizontal then a vertical pass, where columns use stride width; repeated passes soften the
// box falloff. radius <= 0 or passes <= 0 leave the canvas unchanged.
void Blur(Canvas& c, int radius, int passes, bool wrap) {
    if (radius <= 0) return;
    std::vector<Rgb> tmp;
    for (int p = 0; p < passes; p++) {
        for (int y = 0; y < c.height; y++) BlurLine(&c.At(0, y), c.width, 1, radius, wrap, tmp);
        for (int x = 0; x < c.width; x++) BlurLine(&c.At(x, 0), c.height, c.width, radius, wrap, tmp);
    }
}

// The bounding box is clipped to the canvas and widened by soft; rx and ry must be above zero.
void SoftEllipse(Canvas& c, float cx, float cy, float rx, float ry, Rgb colour, float alpha, float soft) {
    int x0 = std::max(0, int(std::floor(cx - rx - soft))), x1 = std::min(c.width - 1, int(std::ceil(cx + rx + soft)));
    int y0 = std::max(0, int(std::floor(cy - ry - soft))), y1 = std::min(c.height - 1, int(std::ceil(cy + ry + soft)));
    float r = std::max(rx, ry);
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) {
            float dx = (float(x) + 0.5f - cx) / rx, dy = (float(y) + 0.5f - cy) / ry;
            // For a circle d is the exact pixel distance past the rim; for an ellipse it is scaled
            // by the larger radius.
            float d = (std::sqrt(dx * dx + dy * dy) - 1.0f) * r;     // pixels outside the rim
            // Coverage fades across a band soft pixels wide centred on the rim; e.g. radius 10,
            // soft 4, d = 1 gives w = 0.15625. soft 0 gives a hard edge.
            float w = soft > 0 ? 1.0f - SmoothStep(-soft * 0.5f, soft * 0.5f, d) : (d <= 0 ? 1.0f : 0.0f);
            if (w > 0) Blend(c, x, y, colour, alpha * w);
        }
}

void SoftLine(Canvas& c, float x0, float y0, float x1, float y1, float halfWidth, Rgb colour, float alpha) {
    int bx0 = std::max(0, int(std::min(x0, x1) - halfWidth - 2)), bx1 = std::min(c.width - 1, int(std::max(x0, x1) + halfWidth + 2));
    int by0 = std::max(0, int(std::min(y0, y1) - halfWidth - 2)), by1 = std::min(c.height - 1, int(std::max(y0, y1) + halfWidth + 2));
    float dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    for (int y = by0; y <= by1; y++)
        for (int x = bx0; x <= bx1; x++) {
            float px = float(x) + 0.5f - x0, py = float(y) + 0.5f - y0;
            // t clamps the projection onto the segment, so the ends are rounded; a zero-length
            // segment draws a dot.
            float t = len2 > 0 ? Clamp01((px * dx + py * dy) / len2) : 0;
            float ex = px - t * dx, ey = py - t * dy;
            float d = std::sqrt(ex * ex + ey * ey) - halfWidth;
            // Coverage fades over about 1.4 pixels around halfWidth; the 2-pixel margin on the box
            // leaves room for it.
            float w = 1.0f - SmoothStep(-0.7f, 0.7f, d);
            if (w > 0) Blend(c, x, y, colour, alpha * w);
        }
}

// Mixes the coordinates and seed into 32 bits with multiplies, rotations and xor-shifts; it is
// pure, so noise built on it is repeatable.
uint32_t Hash(int x, int y, int z, uint32_t seed) {
    uint32_t h = seed * 0x9E3779B9u;
    h ^= uint32_t(x) * 0x85EBCA6Bu;
    h = (h << 13) | (h >> 19);
    h ^= uint32_t(y) * 0xC2B2AE35u;
    h = (h << 17) | (h >> 15);
    h ^= uint32_t(z) * 0x27D4EB2Fu;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// Xorshift step on state the caller owns; a zero state would stay zero, so it is replaced first.
// The top 24 bits give a float in [0, 1).
float Random01(uint32_t& state) {
    if (state == 0) state = 0x12345678u;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return float(state >> 8) * (1.0f / 16777216.0f);
}

// Quintic curve whose first and second derivatives are zero at 0 and 1, so lattice cell edges do
// not show.
static float Fade(float t) { return t * t * t * (t * (t * 6 - 15) + 10); }

// The gradient direction is an angle built from 16 hash bits.
static float Grad2(int x, int y, uint32_t seed, float dx, float dy) {
    float a = float(Hash(x, y, 0, seed) & 0xFFFF) * (6.2831853f / 65536.0f);
    return std::cos(a) * dx + std::sin(a) * dy;
}

float Noise2(float x, float y, int period, uint32_t seed) {
    float fx = std::floor(x), fy = std::floor(y);
    int ix = int(fx), iy = int(fy);
    float dx = x - fx, dy = y - fy;
    auto wrap = [period](int i) { return period > 0 ? ((i % period) + period) % period : i; };
    // With period > 0 the lattice coordinates wrap, so the noise tiles; e.g. period 4 makes x =
    // 3.5 use corners 3 and 0.
    int x0 = wrap(ix), x1 = wrap(ix + 1), y0 = wrap(iy), y1 = wrap(iy + 1);
    float n00 = Grad2(x0, y0, seed, dx, dy), n10 = Grad2(x1, y0, seed, dx - 1, dy);
    float n01 = Grad2(x0, y1, seed, dx, dy - 1), n11 = Grad2(x1, y1, seed, dx - 1, dy - 1);
    float u = Fade(dx), v = Fade(dy);
    float a = n00 + (n10 - n00) * u, b = n01 + (n11 - n01) * u;
    return (a + (b - a) * v) * 1.41421356f;
}

static float Grad3(int x, int y, int z, uint32_t seed, float dx, float dy, float dz) {
    static const float g[12][3] = {{1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0}, {1, 0, 1}, {-1, 0, 1},
                                   {1, 0, -1}, {-1, 0, -1}, {0, 1, 1}, {0, -1, 1}, {0, 1, -1}, {0, -1, -1}};
    // Picks one of 12 edge directions by hash.
    const float* v = g[Hash(x, y, z, seed) % 12];
    return v[0] * dx + v[1] * dy + v[2] * dz;
}

// Trilinear blend of the eight corner gradient dot products weighted by Fade; unlike Noise2 there
// is no period.
float Noise3(float x, float y, float z, uint32_t seed) {
    float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    int ix = int(fx), iy = int(fy), iz = int(fz);
    float dx = x - fx, dy = y - fy, dz = z - fz;
    float u = Fade(dx), v = Fade(dy), w = Fade(dz);
    float r[2][2][2];
    for (int k = 0; k < 2; k++)
        for (int j = 0; j < 2; j++)
            for (int i = 0; i < 2; i++)
                r[k][j][i] = Grad3(ix + i, iy + j, iz + k, seed, dx - float(i), dy - float(j), dz - float(k));
    auto l = [](float a, float b, float t) { return a + (b - a) * t; };
    float a = l(l(r[0][0][0], r[0][0][1], u), l(r[0][1][0], r[0][1][1], u), v);
    float b = l(l(r[1][0][0], r[1][0][1], u), l(r[1][1][0], r[1][1][1], u), v);
    return l(a, b, w);
}

float Fbm2(float x, float y, int octaves, int period, uint32_t seed, float gain) {
    float sum = 0, amp = 1, norm = 0;
    // Octave o samples at 2^o times the frequency with amplitude gain^o and its own seed; period
    // doubles too, so each octave still tiles over the same area.
    for (int o = 0; o < octaves; o++) {
        sum += amp * Noise2(x, y, period, seed + uint32_t(o) * 101u);
        norm += amp;
        amp *= gain;
        x *= 2;
        y *= 2;
        if (period > 0) period *= 2;
    }
    // Dividing by the summed weights keeps the range of one octave; e.g. 3 octaves at gain 0.5
    // weigh 1, 0.5, 0.25, with norm 1.75. octaves must be at least 1.
    return sum / norm;
}

// Like Fbm2 in three dimensions, without a period.
float Fbm3(float x, float y, float z, int octaves, uint32_t seed, float gain) {
    float sum = 0, amp = 1, norm = 0;
    for (int o = 0; o < octaves; o++) {
        sum += amp * Noise3(x, y, z, seed + uint32_t(o) * 101u);
        norm += amp;
        amp *= gain;
        x *= 2;
        y *= 2;
        z *= 2;
    }
    return sum / norm;
}

float Ridged2(float x, float y, int octaves, int period, uint32_t seed) {
    float sum = 0, amp = 1, norm = 0;
    for (int o = 0; o < octaves; o++) {
        // (1-|n|)² turns the noise's zero crossings into sharp ridges; the gain is fixed at 0.5
        // and the seed step differs from Fbm2's.
        float n = 1.0f - std::fabs(Noise2(x, y, period, seed + uint32_t(o) * 131u));
        sum += amp * n * n;
        norm += amp;
        amp *= 0.5f;
        x *= 2;
        y *= 2;
        if (period > 0) period *= 2;
    }
    return sum / norm;
}

// Distance to the nearest feature point among the 3x3 cells around (x, y), one point per cell
// placed by its hash; 0 at a feature point.
float Cells2(float x, float y, int period, uint32_t seed) {
    int ix = int(std::floor(x)), iy = int(std::floor(y));
    float best = 1e9f;
    for (int j = -1; j <= 1; j++)
        for (int i = -1; i <= 1; i++) {
            int cx = ix + i, cy = iy + j;
            // The hash uses the wrapped cell coordinates, while the point stays at the unwrapped
            // cell, so the pattern tiles with period.
            int wx = period > 0 ? ((cx % period) + period) % period : cx;
            int wy = period > 0 ? ((cy % period) + period) % period : cy;
            uint32_t h = Hash(wx, wy, 7, seed);
            float px = float(cx) + float(h & 0xFFFF) / 65536.0f;
            float py = float(cy) + float(h >> 16) / 65536.0f;
            float d = (px - x) * (px - x) + (py - y) * (py - y);
            best = std::min(best, d);
        }
    return std::sqrt(best);
}

// ---- text -----------------------------------------------------------------

std::string FontPath(const char* fileName) {
    return std::string("/usr/share/fonts/truetype/dejavu/") + fileName;
}

namespace {
// Faces are opened once per font file and reused by every text call.
struct FontCache {
    FT_Library library = nullptr;
    std::map<std::string, FT_Face> faces;
};
FontCache fontCache;

FT_Face OpenFace(const TextStyle& style) {
    if (!fontCache.library && FT_Init_FreeType(&fontCache.library) != 0) return nullptr;
    auto it = fontCache.faces.find(style.fontFile);
    FT_Face face = nullptr;
    if (it != fontCache.faces.end()) {
        face = it->second;
    } else {
        // A face that fails to load is not cached, so each later call tries again and prints
        // again.
        if (FT_New_Face(fontCache.library, style.fontFile.c_str(), 0, &face) != 0) {
            std::fprintf(stderr, "Cannot load font %s\n", style.fontFile.c_str());
            return nullptr;
        }
        fontCache.faces[style.fontFile] = face;
    }
    // The size is set on every call because one cached face serves styles of different sizes.
    if (!face || FT_Set_Pixel_Sizes(face, 0, FT_UInt(style.pixelSize)) != 0) return nullptr;
    return face;
}

// Walks the glyphs of a UTF-8-free (Latin-1 subset) string, calling draw for each bitmap.
template <typename F>
float WalkGlyphs(FT_Face face, const TextStyle& style, const std::string& text, F draw) {
    // Kerning and advances are 26.6 fixed point, hence /64. Glyphs that fail to load are skipped
    // without moving the pen or updating previous.
    float pen = 0;
    FT_UInt previous = 0;
    for (unsigned char ch : text) {
        FT_UInt glyph = FT_Get_Char_Index(face, ch);
        if (previous && glyph && FT_HAS_KERNING(face)) {
            FT_Vector k;
            if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &k) == 0) pen += float(k.x) / 64.0f;
        }
        if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER) != 0) continue;
        FT_GlyphSlot g = face->glyph;
        draw(g, pen);
        pen += float(g->advance.x) / 64.0f + style.tracking;
        previous = glyph;
    }
    // Tracking follows each glyph, so the last one is taken back off the returned width.
    return pen - (text.empty() ? 0 : style.tracking);
}
}  // namespace

// Rounded advance width, not the ink extent; 0 when the face cannot be opened.
int TextWidth(const TextStyle& style, const std::string& text) {
    FT_Face face = OpenFace(style);
    if (!face) return 0;
    return int(std::lround(WalkGlyphs(face, style, text, [](FT_GlyphSlot, float) {})));
}

// Reports the first and last inked columns, counting bitmap_left; glyphs with empty bitmaps, such
// as spaces, are ignored, and false means no ink.
bool TextInkSpan(const TextStyle& style, const std::string& text, float x, bool centred, int& left, int& right) {
    FT_Face face = OpenFace(style);
    if (!face) return false;
    if (centred) x -= float(TextWidth(style, text)) * 0.5f;
    const int ox = int(std::lround(x));
    left = INT_MAX;
    right = INT_MIN;
    WalkGlyphs(face, style, text, [&](FT_GlyphSlot g, float pen) {
        if (g->bitmap.width == 0) return;
        const int gx = ox + int(std::lround(pen)) + g->bitmap_left;
        left = std::min(left, gx);
        right = std::max(right, gx + int(g->bitmap.width) - 1);
    });
    return left <= right;
}

TextStyle FitText(TextStyle style, const std::string& text, int width) {
    // Shrink until the ink of the centred line lies inside the width, keeping
    // the letter spacing in proportion to the size.
    const int size = style.pixelSize;
    const float tracking = style.tracking;
    // Stops at 6 px at the smallest, or at once if the text has no ink. The ink must lie in
    // [-width/2, width - width/2); e.g. width 101 accepts columns -50 to 50.
    for (; style.pixelSize > 6; style.pixelSize--) {
        style.tracking = tracking * float(style.pixelSize) / float(size);
        int left = 0, right = 0;
        if (!TextInkSpan(style, text, 0, true, left, right)) break;
        if (right - left + 1 <= width && left >= -width / 2 && right < width - width / 2) break;
    }
    return style;
}

static bool Typeset(Canvas& c, const TextStyle& style, const std::string& text, float x, float y, bool centred,
                    Rgb colour, float alpha, bool maskOnly) {
    FT_Face face = OpenFace(style);
    if (!face) return false;
    if (centred) x -= float(TextWidth(style, text)) * 0.5f;
    int ox = int(std::lround(x)), oy = int(std::lround(y));
    WalkGlyphs(face, style, text, [&](FT_GlyphSlot g, float pen) {
        const FT_Bitmap& bm = g->bitmap;
        // gy subtracts bitmap_top, so y is the baseline, not the top of the text.
        int gx = ox + int(std::lround(pen)) + g->bitmap_left, gy = oy - g->bitmap_top;
        for (unsigned r = 0; r < bm.rows; r++)
            for (unsigned col = 0; col < bm.width; col++) {
                float a = float(bm.buffer[r * unsigned(bm.pitch) + col]) / 255.0f;
                int px = gx + int(col), py = gy + int(r);
                if (a <= 0 || px < 0 || py < 0 || px >= c.width || py >= c.height) continue;
                // In mask mode red keeps the highest coverage and green and blue copy it, so
                // overlapping glyphs never lower the mask.
                if (maskOnly) {
                    Rgb& m = c.At(px, py);
                    m.r = std::max(m.r, a);
                    m.g = m.b = m.r;
                } else {
                    Blend(c, px, py, colour, a * alpha);
                }
            }
    });
    return true;
}

bool DrawText(Canvas& c, const TextStyle& style, const std::string& text, float x, float y, Rgb colour, float alpha,
              bool centred) {
    return Typeset(c, style, text, x, y, centred, colour, alpha, false);
}

bool TextMask(Canvas& mask, const TextStyle& style, const std::string& text, float x, float y, bool centred) {
    return Typeset(mask, style, text, x, y, centred, {1, 1, 1}, 1, true);
}

// ---- JPEG -----------------------------------------------------------------

std::vector<uint8_t> EncodeJpeg(const Canvas& c, int quality, bool grey) {
    // Compresses into a buffer that jpeg_mem_dest allocates; it is copied into the returned vector
    // and freed. The row buffer is sized for RGB; grey mode fills only its first width bytes with
    // the channel average.
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = JDIMENSION(c.width);
    cinfo.image_height = JDIMENSION(c.height);
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // The integer DCT keeps the output bytes free of floating-point differences between machines.
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.write_JFIF_header = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(size_t(c.width) * 3);
    // Channels are clamped to 0..1 and rounded; e.g. 0.5 becomes 128.
    auto byte = [](float v) { return (unsigned char)(std::lround(Clamp01(v) * 255.0f)); };
    while (cinfo.next_scanline < cinfo.image_height) {
        int y = int(cinfo.next_scanline);
        for (int x = 0; x < c.width; x++) {
            const Rgb& p = c.At(x, y);
            if (grey) {
                row[size_t(x)] = byte((p.r + p.g + p.b) / 3.0f);
            } else {
                row[size_t(x) * 3] = byte(p.r);
                row[size_t(x) * 3 + 1] = byte(p.g);
                row[size_t(x) * 3 + 2] = byte(p.b);
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> bytes(out, out + outSize);
    std::free(out);
    return bytes;
}
