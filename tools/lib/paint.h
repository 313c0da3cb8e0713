// A small painting kit for the content generator: float canvases, tileable
// gradient noise, soft shapes, text through FreeType and JPEG encoding.
// Everything is deterministic: same inputs, same bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Rgb { float r, g, b; };
inline Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Rgb operator-(Rgb a, Rgb b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
inline Rgb operator*(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }
inline Rgb operator*(Rgb a, Rgb b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
inline Rgb Mix(Rgb a, Rgb b, float t) { return a + (b - a) * t; }
// 0xRRGGBB to 0..1 channels.
Rgb Hex(uint32_t rgb);

float Clamp01(float x);
float SmoothStep(float e0, float e1, float x);

struct Canvas {
    int width = 0, height = 0;
    std::vector<Rgb> px;
    Rgb& At(int x, int y) { return px[size_t(y) * size_t(width) + size_t(x)]; }
    const Rgb& At(int x, int y) const { return px[size_t(y) * size_t(width) + size_t(x)]; }
};
Canvas MakeCanvas(int width, int height, Rgb fill);
// Blends `colour` over the pixel with weight `alpha` (clipped to the canvas).
void Blend(Canvas& c, int x, int y, Rgb colour, float alpha);
// Sample with wrap-around, bilinear.
Rgb SampleWrap(const Canvas& c, float x, float y);
void FlipHorizontal(Canvas& c);
// The canvas scaled bilinearly to width x height (edges clamped, pixel centres aligned).
Canvas Resized(const Canvas& c, int width, int height);
// Separable box blur, `passes` times (three passes look Gaussian); wraps when `wrap`.
void Blur(Canvas& c, int radius, int passes, bool wrap);

// Soft filled ellipse: full weight inside, falling off over `soft` pixels at the rim.
void SoftEllipse(Canvas& c, float cx, float cy, float rx, float ry, Rgb colour, float alpha, float soft);
// Soft line of the given half width.
void SoftLine(Canvas& c, float x0, float y0, float x1, float y1, float halfWidth, Rgb colour, float alpha);

// Hash of lattice coordinates and a seed.
uint32_t Hash(int x, int y, int z, uint32_t seed);
// A number in [0, 1) from a running state (xorshift).
float Random01(uint32_t& state);
// Gradient noise, about -1..1. `period` > 0 makes it repeat every `period` lattice cells.
float Noise2(float x, float y, int period, uint32_t seed);
float Noise3(float x, float y, float z, uint32_t seed);
// Sums of octaves, each twice the frequency and `gain` times the weight of the one before.
float Fbm2(float x, float y, int octaves, int period, uint32_t seed, float gain = 0.5f);
float Fbm3(float x, float y, float z, int octaves, uint32_t seed, float gain = 0.5f);
// Ridged variant (sharp crests), 0..1.
float Ridged2(float x, float y, int octaves, int period, uint32_t seed);
// Distance to the nearest of the jittered cell points (Worley), tileable with `period` cells.
float Cells2(float x, float y, int period, uint32_t seed);

// Text, typeset with FreeType from a font file.
struct TextStyle {
    std::string fontFile;
    int pixelSize = 24;
    float tracking = 0;         // extra pixels between letters
};
int TextWidth(const TextStyle& style, const std::string& text);
// Draws text with its baseline at y, starting at x (or centred on x), as coverage
// blended with `colour`. Returns false when the font cannot be loaded.
bool DrawText(Canvas& c, const TextStyle& style, const std::string& text, float x, float y,
              Rgb colour, float alpha, bool centred);
// The coverage of the text only (0..1 per pixel), for glows and shadows.
bool TextMask(Canvas& mask, const TextStyle& style, const std::string& text, float x, float y, bool centred);
// The columns the drawn pixels of a line cover (as DrawText places it); false when nothing is inked.
bool TextInkSpan(const TextStyle& style, const std::string& text, float x, bool centred, int& left, int& right);
// The style, at most as large as given, at which the centred line's ink fits within `width` pixels.
TextStyle FitText(TextStyle style, const std::string& text, int width);
std::string FontPath(const char* fileName);     // a DejaVu face by file name

// Baseline JPEG, fixed settings. `grey` writes one channel (the mean of the three).
std::vector<uint8_t> EncodeJpeg(const Canvas& c, int quality, bool grey = false);
