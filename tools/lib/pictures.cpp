/*
 * Paints every picture the content generator ships and turns each into JPEG bytes: tileable
 * surface maps, sphere environment maps, sky-box cube faces, clouds, lens flares, the opening's
 * pictures, the frames of the television film and the credits. Panorama gives the valley's colour
 * for any view direction in one of three lighting styles, and cube faces, sphere maps, perspective
 * views and credits backdrops all sample it. PictureJobs lists each output as a path, a painting
 * closure and a grey flag. RunPictureJob paints and encodes one job, and MakePictures runs them
 * all in list order. Ridge tables, the fern bank and the last credits backdrop are kept in statics
 * that live from one job to the next.
 */
#include "tools/lib/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr float pi = 3.14159265f;
// Every job is encoded at this one quality, whether it writes three channels or one.
constexpr int jpegQuality = 90;

// Clamps the base at zero, so negative noise or a dot product facing away gives 0 instead of NaN
// for fractional exponents: Pow(-0.3, 1.5) is 0.
float Pow(float x, float e) { return std::pow(std::max(x, 0.0f), e); }

// Tileable fractal noise over a square picture of `size` pixels with `cells` lattice cells across.
float Tile(float x, float y, int size, int cells, int octaves, uint32_t seed, float gain = 0.5f) {
    // Converts pixels to lattice units. With size 256 and 4 cells, k is 1/64, so pixel 256 lands
    // on lattice 4, one full period; passing `cells` as the period is what makes the right edge
    // meet the left.
    float k = float(cells) / float(size);
    return Fbm2(x * k, y * k, octaves, cells, seed, gain);
}

// Nearest and second-nearest jittered cell points, with the nearest cell's hash (tileable).
struct CellHit { float f1, f2; uint32_t id; };
// Searches the 5x5 block of cells around the point, each holding one point jittered inside its
// square. f2 - f1 is near zero on the border between two cells, which the callers turn into cracks
// and pebble outlines; `id` is the nearest cell's hash and picks per-cell tones.
CellHit Cells(float x, float y, int period, uint32_t seed) {
    int ix = int(std::floor(x)), iy = int(std::floor(y));
    CellHit h = {1e9f, 1e9f, 0};
    for (int j = -2; j <= 2; j++)
        for (int i = -2; i <= 2; i++) {
            int cx = ix + i, cy = iy + j;
            // Double modulo keeps negative cells inside 0..period-1: cx = -1 with period 4 gives
            // (-1 + 4) % 4 = 3, so cells a period apart hash alike and the pattern tiles.
            int wx = ((cx % period) + period) % period, wy = ((cy % period) + period) % period;
            uint32_t r = Hash(wx, wy, 3, seed);
            // Low 16 bits jitter x and high 16 bits jitter y within [0.15, 0.85) of the cell; r &
            // 0xFFFF = 32768 gives 0.15 + 0.35 = 0.5, the cell centre.
            float px = float(cx) + 0.15f + 0.7f * float(r & 0xFFFF) / 65536.0f;
            float py = float(cy) + 0.15f + 0.7f * float(r >> 16) / 65536.0f;
            float d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
            // A new nearest point pushes the old nearest into second place; a point that is not
            // nearer can still replace the second.
            if (d < h.f1) {
                h.f2 = h.f1;
                h.f1 = d;
                h.id = r;
            } else if (d < h.f2) {
                h.f2 = d;
            }
        }
    return h;
}

}  // namespace

// ---- sky boxes ------------------------------------------------------------------

const char* const cubeFaceFiles[6] = {"side02.jpg", "side04.jpg", "side03.jpg", "side01.jpg", "top.jpg", "bottom.jpg"};

// Bilinear blend of the face's four corner directions; the result is not unit length (1 at face
// centres, up to about 1.73 at corners), and Panorama normalises it. Example, face 4 at u = v =
// 0.5: top = (0, 1, 1), bottom = (0, 1, -1), so dir = (0, 1, 0), straight up. Face indices follow
// cubeFaceFiles.
void CubeTexelDirection(int face, float u, float v, float dir[3]) {
    // Corner positions at (u, v) = (0,0), (1,0), (0,1), (1,1), from the sky box's face table.
    static const float corner[6][4][3] = {
        {{-1, 1, -1}, {1, 1, -1}, {-1, -1, -1}, {1, -1, -1}},
        {{1, 1, 1}, {-1, 1, 1}, {1, -1, 1}, {-1, -1, 1}},
        {{-1, 1, 1}, {-1, 1, -1}, {-1, -1, 1}, {-1, -1, -1}},
        {{1, 1, -1}, {1, 1, 1}, {1, -1, -1}, {1, -1, 1}},
        {{-1, 1, 1}, {1, 1, 1}, {-1, 1, -1}, {1, 1, -1}},
        {{-1, -1, -1}, {1, -1, -1}, {-1, -1, 1}, {1, -1, 1}},
    };
    // The row order of `corner` must match cubeFaceFiles: index 1 is the face PictureJobs paints
    // the television on.
    const auto& c = corner[face];
    for (int i = 0; i < 3; i++) {
        float top = c[0][i] + (c[1][i] - c[0][i]) * u;
        float bottom = c[2][i] + (c[3][i] - c[2][i]) * u;
        dir[i] = top + (bottom - top) * v;
    }
}

namespace {

// The look of one lighting style; Style fills it positionally, so the field order here is the
// order of its initialiser lists.
struct PanoramaStyle {
    Rgb zenith, horizon, sun, mist, cloudLit, cloudShade;
    Rgb hill[3];
    Rgb grass, grassDry, water;
    // Azimuth follows Panorama's atan2(x, z): 0 looks along +z and positive values turn towards
    // +x.
    float sunAzimuth, sunElevation;     // radians
    // cloudCover lowers the cloud threshold; mistDepth deepens the misty band below each hill
    // crest.
    float cloudCover, mistDepth;
    // Seeds every noise call of the style and also picks its slot in Ridge's tables.
    uint32_t seed;
};

// Built anew on each call; any kind other than evening or bright falls through to the morning
// style.
PanoramaStyle Style(PanoramaKind kind) {
    switch (kind) {
    case PanoramaEvening:
        return {Hex(0x4a5f84), Hex(0xf0c89a), Hex(0xffb46a), Hex(0xd9b8a0), Hex(0xffd6b0), Hex(0x7a6a78),
                {Hex(0x8a7f92), Hex(0x5e6470), Hex(0x3c4a44)},
                Hex(0x4a5a2a), Hex(0x7a6a3a), Hex(0x6a7a90), 2.6f, 0.10f, 0.45f, 0.55f, 31};
    case PanoramaBright:
        return {Hex(0x3a6eb0), Hex(0xc4d4e0), Hex(0x807860), Hex(0xcad6da), Hex(0xf4f6f8), Hex(0x98a6b8),
                {Hex(0x8a9cb0), Hex(0x5f7e7a), Hex(0x42623e)},
                Hex(0x5a7a30), Hex(0x8a9a4a), Hex(0x7a9ab0), 0.35f, 0.42f, 0.3f, 0.35f, 47};
    case PanoramaMorning:
    default:
        return {Hex(0x6f8fa8), Hex(0xe8dcc0), Hex(0xffe6b0), Hex(0xe4e0d4), Hex(0xfff4e0), Hex(0x8f98a4),
                {Hex(0x8a9aa6), Hex(0x5f7a6a), Hex(0x3d5a3f)},
                Hex(0x4f6b2e), Hex(0x7a8f3a), Hex(0x8aa4b0), -1.05f, 0.21f, 0.35f, 0.7f, 17};
    }
}

// Height of the hill layer k at the azimuth (radians above the horizon).
float RidgeExact(const PanoramaStyle& s, int k, float azimuth) {
    // Samples 3D fbm on a circle of radius freq[k] in the first two coordinates, so the height is
    // periodic in azimuth with no seam at plus or minus pi; z = 5.3k and the seed offset keep the
    // three layers apart. With n = 0, layer 0 stands 0.20 + 0.14 * 0.3 = 0.242 radians high.
    static const float base[3] = {0.20f, 0.12f, 0.045f}, amp[3] = {0.14f, 0.11f, 0.07f}, freq[3] = {1.1f, 1.9f, 3.2f};
    float n = Fbm3(std::cos(azimuth) * freq[k], std::sin(azimuth) * freq[k], float(k) * 5.3f, 5, s.seed + uint32_t(k) * 11u);
    return base[k] + amp[k] * (n * 1.4f + 0.3f);
}

// The same from a table over the azimuth (the ridges are painted for millions of texels).
float Ridge(const PanoramaStyle& s, int k, float azimuth) {
    // A table of 4097 samples from -pi to pi per slot and layer, filled on first use and kept for
    // the life of the program.
    constexpr int steps = 4096;
    static std::vector<float> tables[3][3];     // by panorama seed slot and layer
    // Seeds 17 and 31 get slots 0 and 1; every other seed shares slot 2.
    int slot = s.seed == 17 ? 0 : s.seed == 31 ? 1 : 2;
    std::vector<float>& table = tables[slot][k];
    if (table.empty()) {
        table.resize(steps + 1);
        for (int i = 0; i <= steps; i++) table[size_t(i)] = RidgeExact(s, k, (float(i) / float(steps) - 0.5f) * 2.0f * pi);
    }
    // Azimuth to table position: 0 maps to 0.5 * 4096 = 2048, and -pi maps to 0.
    float x = (azimuth / (2.0f * pi) + 0.5f) * float(steps);
    // Keeps i at most 4095 so table[i + 1] stays inside the 4097 entries.
    x = std::clamp(x, 0.0f, float(steps) - 0.001f);
    int i = int(x);
    float t = x - float(i);
    // Linear interpolation between neighbouring samples.
    return table[size_t(i)] + (table[size_t(i) + 1] - table[size_t(i)]) * t;
}

}  // namespace

// Unit vector with y up; x = sin(azimuth) and z = cos(azimuth) match the atan2(x, z) that Panorama
// uses for the view direction.
void SunDirectionOf(PanoramaKind kind, float out[3]) {
    PanoramaStyle s = Style(kind);
    out[0] = std::sin(s.sunAzimuth) * std::cos(s.sunElevation);
    out[1] = std::sin(s.sunElevation);
    out[2] = std::cos(s.sunAzimuth) * std::cos(s.sunElevation);
}

// Layers, back to front: a sky gradient, sun glow, clouds, three hill ridges from far to near,
// then the valley floor below the horizon. The direction need not be unit length; it is normalised
// first.
Rgb Panorama(PanoramaKind kind, float dx, float dy, float dz) {
    const PanoramaStyle s = Style(kind);
    float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    float x = dx / len, y = dy / len, z = dz / len;
    // Clamping guards asin against a y a rounding step outside -1..1.
    float e = std::asin(std::clamp(y, -1.0f, 1.0f));
    // Azimuth of the view, in the same convention as the sun's.
    float az = std::atan2(x, z);
    float sun[3];
    SunDirectionOf(kind, sun);
    float sunDot = x * sun[0] + y * sun[1] + z * sun[2];

    // Sky with sun glow and soft clouds.
    Rgb sky = Mix(s.horizon, s.zenith, SmoothStep(-0.05f, 1.1f, e));
    // Three lobes around the sun: power 600 makes a tight disc, 24 a halo, 4 a broad glow;
    // directions facing away contribute 0 through Pow.
    sky = sky + s.sun * (Pow(sunDot, 600.0f) * 1.5f + Pow(sunDot, 24.0f) * 0.35f + Pow(sunDot, 4.0f) * 0.12f);
    if (e > -0.1f) {
        // Clouds are noise over the direction itself, with y stretched sixfold so they flatten
        // into horizontal bands.
        float c = Fbm3(x * 2.5f, y * 6.0f + 3.0f, z * 2.5f, 6, s.seed + 5u);
        // A larger cloudCover lowers both edges of the threshold: 0.45 gives SmoothStep(-0.10,
        // 0.675, ...), 0.3 gives (0.05, 0.75), so the evening style is cloudier.
        float cover = SmoothStep(0.35f - s.cloudCover, 0.9f - s.cloudCover * 0.5f, c * 0.5f + 0.5f);
        // Thins clouds towards the zenith; above an elevation of 1.3 radians none are left.
        cover *= 1.0f - SmoothStep(0.6f, 1.3f, e);
        Rgb cloud = Mix(s.cloudShade, s.cloudLit, Clamp01(0.4f + sunDot * 0.5f + c * 0.3f));
        sky = Mix(sky, cloud, cover * 0.75f);
    }
    Rgb colour = sky;

    // Far to near, each laid over the last; the crest is about a texel soft, so a
    // magnified sky box shows a soft step there instead of a hard staircase.
    for (int k = 0; k <= 2; k++) {     // layer 2 is the nearest
        // Crest height of layer k at this azimuth, in radians of elevation.
        float h = Ridge(s, k, az);
        // Edges reversed, so cover is 1 below h - 0.004, 0 above h + 0.004, and 0.5 exactly at the
        // crest.
        const float cover = SmoothStep(h + 0.004f, h - 0.004f, e);
        if (cover > 0) {
            // Per-layer seed so the three hill textures differ.
            float tex = Fbm3(x * 9.0f, y * 9.0f, z * 9.0f, 4, s.seed + 40u + uint32_t(k));
            Rgb c = s.hill[k] * (0.85f + 0.25f * tex);
            // Brightens slopes by the sine of their azimuth relative to the sun's, from 0.85 up to
            // 1.15 times the hill colour.
            float lightSide = Clamp01(0.5f + 0.5f * std::sin(az - s.sunAzimuth + 1.5f));
            c = c * (0.85f + 0.3f * lightSide);
            // Far layer 0 starts with 0.55 mist, layer 2 with 0.21. Below the crest a band whose
            // depth grows with mistDepth adds up to 80% of the remainder: for morning (0.7) the
            // band's lower edge is h - 0.104.
            float fog = 0.55f - 0.17f * float(k);
            fog += (1.0f - fog) * SmoothStep(h - 0.015f, h - 0.12f * s.mistDepth - 0.02f, e) * 0.8f;
            colour = Mix(colour, Mix(c, s.mist, Clamp01(fog)), cover);
        }
    }

    // Valley floor: meadow and the brook, fading into mist towards the horizon.
    if (y < -0.001f) {
        // t is the distance along the ray to a ground plane one unit below the eye, and (gx, gz)
        // is where it hits; y = -0.1 gives t = 10. The max caps t at 100 at the horizon.
        float t = 1.0f / std::max(-y, 0.01f);
        float gx = x * t, gz = z * t;
        float n = Fbm2(gx * 0.6f, gz * 0.6f, 5, 0, s.seed + 70u);
        Rgb g = Mix(s.grass, s.grassDry, Clamp01(0.5f + n * 0.8f));
        g = g * (0.8f + 0.3f * Fbm2(gx * 4.0f, gz * 4.0f, 3, 0, s.seed + 71u));
        float bush = Fbm2(gx * 0.9f, gz * 0.9f, 4, 0, s.seed + 74u);
        g = Mix(g, s.hill[2] * 0.75f, SmoothStep(0.25f, 0.45f, bush));
        // The brook's centre line winds in x as two sines of the distance gz; d is the sideways
        // distance to it.
        float path = std::sin(gz * 0.21f) * 2.5f + std::sin(gz * 0.07f + 1.0f) * 5.0f + 1.5f;
        float d = std::fabs(gx - path);
        // Brook half width wanders around 0.6 with noise along its length.
        float w = 0.6f + 0.25f * Noise2(gz * 0.3f, 0.5f, 0, s.seed + 72u);
        // Far off the brook is thinner than a texel: it fades out there instead of breaking into dashes.
        const float near = 1.0f - SmoothStep(8.0f, 24.0f, t);
        // A bank strip 0.25 wide along each side of the water, darkened towards the water.
        if (d < w + 0.25f) {
            Rgb bank = Mix(g, Hex(0x6a6a58), 0.5f);
            g = Mix(g, bank, (1.0f - SmoothStep(w, w + 0.25f, d)) * near);
        }
        // Inside the brook the ground gives way to water mixed with the horizon colour as a
        // reflection, fading in from the edge to 70% of the half width.
        if (d < w) {
            Rgb reflection = Mix(s.water, s.horizon, 0.25f + 0.25f * Noise2(gx * 3.0f, gz * 1.0f, 0, s.seed + 73u));
            g = Mix(g, reflection, SmoothStep(w, w * 0.7f, d) * near);
        }
        // Exponential haze with distance: t = 10 gives 0.295, scaled by 1.1 to 0.32; it reaches 1
        // only far away.
        float haze = 1.0f - std::exp(-t * 0.035f);
        Rgb ground = Mix(g, s.mist, Clamp01(haze * 1.1f));
        float h = Ridge(s, 2, az);
        // The floor replaces what the hills left fully below an elevation of -0.06 and fades in
        // from -0.01, so the nearest ridge meets the ground without a seam.
        float blend = SmoothStep(-0.01f, -0.06f, e);
        if (e < h) colour = Mix(colour, ground, blend);
        else colour = Mix(colour, ground, blend);
    }
    return colour;
}

namespace {

// Dividing by size - 1 puts the first and last texels exactly on the face edges, so neighbouring
// faces sample the same directions along a shared edge; size must be at least 2 or the divisions
// are by zero.
Canvas CubeFace(PanoramaKind kind, int face, int size) {
    Canvas c = MakeCanvas(size, size, {0, 0, 0});
    for (int row = 0; row < size; row++)
        for (int col = 0; col < size; col++) {
            float d[3];
            CubeTexelDirection(face, float(col) / float(size - 1), float(row) / float(size - 1), d);
            c.At(col, row) = Panorama(kind, d[0], d[1], d[2]);
        }
    return c;
}

// A small wooden television on a mossy stone around the film rectangle. The
// face is seen mirrored from inside the box, so everything here is symmetric.
void PaintTelevision(Canvas& c) {
    // Drawn in order stone, cabinet, bezel, knobs, legs, antenna and screen; each step is opaque,
    // so later ones cover earlier ones.
    const int x0 = tvColumn, y0 = tvRow, x1 = tvColumn + tvWidth, y1 = tvRow + tvHeight;
    // The stone it stands on.
    for (int y = y1 + 4; y < y1 + 22 && y < c.height; y++)
        for (int x = x0 - 16; x < x1 + 16; x++) {
            // The stone is an ellipse 34 pixels across either side of the screen's centre and 16
            // tall, centred 6 rows below the screen; its rows are also cut off at y1 + 22 and the
            // canvas bottom.
            float dx = (float(x) - float(x0 + x1) * 0.5f) / 34.0f, dy = (float(y) - float(y1 + 6)) / 16.0f;
            if (dx * dx + dy * dy > 1.0f || x < 0 || x >= c.width) continue;
            float n = Fbm2(float(x) * 0.15f, float(y) * 0.15f, 4, 0, 901);
            // The upper part of the stone (small dy) mixes towards the second colour, and noise
            // breaks the boundary up.
            Rgb stone = Mix(Hex(0x6a6d66), Hex(0x4f6b2e), Clamp01(0.4f - dy + n));
            Blend(c, x, y, stone * (0.8f + 0.3f * n) * (1.0f - 0.4f * Clamp01(dy)), 1.0f);
        }
    // Cabinet.
    for (int y = y0 - 6; y < y1 + 5; y++)
        for (int x = x0 - 6; x < x1 + 6; x++) {
            // Sine across rows, phase-shifted by noise, gives horizontal wood grain.
            float grain = 0.85f + 0.15f * std::sin(float(y) * 1.7f + Noise2(float(x) * 0.3f, float(y) * 0.1f, 0, 902) * 3.0f);
            // The cabinet's outermost ring of pixels is darkened to 0.6 as its edge.
            bool edge = x == x0 - 6 || x == x1 + 5 || y == y0 - 6 || y == y1 + 4;
            Rgb wood = Hex(0x6b4a2c) * grain * (edge ? 0.6f : 1.0f);
            Blend(c, x, y, wood, 1.0f);
        }
    // Bezel, knobs, legs, antenna.
    for (int y = y0 - 2; y < y1 + 2; y++)
        for (int x = x0 - 2; x < x1 + 2; x++) Blend(c, x, y, Hex(0x2a2620), 1.0f);
    // Knobs sit 6 pixels either side of the centre, below the screen, so the pair is symmetric.
    SoftEllipse(c, float(x0 + x1) * 0.5f - 6, float(y1) + 2.5f, 1.5f, 1.5f, Hex(0xc8b890), 1.0f, 1.0f);
    SoftEllipse(c, float(x0 + x1) * 0.5f + 6, float(y1) + 2.5f, 1.5f, 1.5f, Hex(0xc8b890), 1.0f, 1.0f);
    // Two legs slanting outwards from the cabinet's lower corners.
    SoftLine(c, float(x0 - 3), float(y1 + 5), float(x0 - 5), float(y1 + 9), 0.8f, Hex(0x3a2a1a), 1.0f);
    SoftLine(c, float(x1 + 2), float(y1 + 5), float(x1 + 4), float(y1 + 9), 0.8f, Hex(0x3a2a1a), 1.0f);
    float cx = float(x0 + x1) * 0.5f;
    // Two antenna rods in a V from the centre of the cabinet's top, 12 pixels to each side and 14
    // up.
    SoftLine(c, cx, float(y0 - 6), cx - 12, float(y0 - 20), 0.6f, Hex(0x9a9a9a), 1.0f);
    SoftLine(c, cx, float(y0 - 6), cx + 12, float(y0 - 20), 0.6f, Hex(0x9a9a9a), 1.0f);
    // The dark screen the film will cover.
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            // Radial darkening from the screen's centre, normalised by 20 across and 16 down, so
            // the corners reach the darker colour.
            float dx = (float(x) - cx) / 20.0f, dy = (float(y) - float(y0 + y1) * 0.5f) / 16.0f;
            Blend(c, x, y, Mix(Hex(0x34463e), Hex(0x141a18), Clamp01(dx * dx + dy * dy)), 1.0f);
        }
}

// ---- environment maps -------------------------------------------------------

// A sphere map: texel (u, v) holds what a mirror whose view-space normal is
// (2u - 1, 2v - 1, -...) reflects; v grows with the normal's y (up).
Canvas SphereMap(PanoramaKind kind, Rgb tint, float tintAmount, float rim, uint32_t seed) {
    const int size = 256;
    Canvas c = MakeCanvas(size, size, {0, 0, 0});
    for (int row = 0; row < size; row++)
        for (int col = 0; col < size; col++) {
            float nx = float(col) / 127.5f - 1.0f, ny = float(row) / 127.5f - 1.0f;
            float r2 = nx * nx + ny * ny;
            // Texels outside the disc are pulled onto a radius just inside it, so they repeat the
            // rim's colour instead of taking the square root of a negative number.
            if (r2 > 0.999f) {
                float k = std::sqrt(0.999f / r2);
                nx *= k;
                ny *= k;
                r2 = 0.999f;
            }
            // The normal points back towards the viewer, who looks along +z.
            float nz = -std::sqrt(1.0f - r2);
            // Reflect the viewing direction (0, 0, 1).
            float d = nz;
            // r = v - 2(v.n)n with v = (0, 0, 1). At the centre n = (0, 0, -1) gives r = (0, 0,
            // -1), the view behind the viewer; near the rim nz tends to 0 and r tends to (0, 0,
            // 1), straight ahead.
            float rx = -2 * d * nx, ry = -2 * d * ny, rz = 1 - 2 * d * nz;
            Rgb env = Panorama(kind, rx, ry, rz);
            // Zero at the centre, rising to `rim` at the edge as r2 squared; it both lessens the
            // tint and adds white.
            float fresnel = Pow(r2, 2.0f) * rim;
            Rgb p = Mix(env, tint, tintAmount * (1.0f - fresnel));
            p = p + Rgb{1, 1, 1} * (fresnel * 0.3f);
            // Small fbm wobble of the brightness, roughly within plus or minus 0.06.
            float ripple = Fbm2(float(col) * 0.05f, float(row) * 0.05f, 3, 0, seed) * 0.06f;
            c.At(col, row) = p + Rgb{ripple, ripple, ripple};
        }
    // A window-like highlight, upper left.
    SoftEllipse(c, 88, 168, 18, 12, {1, 1, 0.95f}, 0.85f, 14);
    SoftEllipse(c, 84, 172, 5, 4, {1, 1, 1}, 1.0f, 4);
    return c;
}

// ---- scene texture maps ---------------------------------------------------------

Canvas Stone() {
    // Every map below is 256 square; each Tile call takes a cell count that divides 256 and passes
    // it as the period, so those terms repeat across the edges.
    const int n = 256;
    Canvas c = MakeCanvas(n, n, {0, 0, 0});
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            float fx = float(x), fy = float(y);
            float base = Tile(fx, fy, n, 4, 6, 101);
            float grain = Tile(fx, fy, n, 64, 2, 102);
            // 64 pixels per cell with period 4 covers the 256 pixels with 4 cells, so the cracks
            // tile too.
            CellHit cell = Cells(fx / 64.0f, fy / 64.0f, 4, 103);
            // Cracks where f2 - f1 is under 0.02, darkening to 0.75; clear rock from 0.09.
            float crack = SmoothStep(0.02f, 0.09f, cell.f2 - cell.f1);
            Rgb col = Mix(Hex(0x5d605a), Hex(0x8f9088), Clamp01(0.5f + base));
            col = col * (0.9f + 0.15f * grain) * (0.75f + 0.25f * crack);
            float lichen = Tile(fx, fy, n, 8, 4, 104);
            // Lichen only where its noise exceeds 0.25, fully mixed in at 0.4.
            if (lichen > 0.25f) col = Mix(col, Hex(0xb8b888), SmoothStep(0.25f, 0.4f, lichen) * 0.7f);
            float moss = Tile(fx, fy, n, 4, 5, 105);
            col = Mix(col, Hex(0x4a6a28) * (0.8f + 0.4f * grain), SmoothStep(0.15f, 0.4f, moss) * 0.85f);
            c.At(x, y) = col;
        }
    return c;
}

Canvas Moss() {
    const int n = 256;
    Canvas c = MakeCanvas(n, n, {0, 0, 0});
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            float fx = float(x), fy = float(y);
            float big = Tile(fx, fy, n, 4, 5, 201);
            float fuzz = Tile(fx, fy, n, 64, 3, 202);
            // 16 cells with period 16 over 256 pixels: the tufts tile.
            float tuft = Ridged2(fx / 16.0f, fy / 16.0f, 3, 16, 203);
            Rgb col = Mix(Hex(0x24381a), Hex(0x6f8a2a), Clamp01(0.45f + big * 0.8f + fuzz * 0.3f));
            col = col * (0.7f + 0.5f * tuft);
            // About one pixel in 97, chosen by hash, gets a speck; the hash makes the choice the
            // same on every run.
            if (Hash(x, y, 0, 204) % 97 == 0) col = Mix(col, Hex(0xc8c070), 0.6f);
            c.At(x, y) = col;
        }
    return c;
}

Canvas Bark() {
    const int n = 256;
    Canvas c = MakeCanvas(n, n, {0, 0, 0});
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            float fx = float(x), fy = float(y);
            // x is warped by tileable noise so the furrows wander; 12 cells across and 2 down
            // stretch them along y.
            float furrow = Ridged2(fx / 256.0f * 12.0f + Tile(fx, fy, n, 4, 3, 301) * 0.8f, fy / 256.0f * 2.0f, 4, 12, 302);
            float tone = Tile(fx, fy, n, 8, 4, 303);
            Rgb col = Mix(Hex(0x2a2018), Hex(0x6a5a48), Clamp01(furrow * 1.1f - 0.1f));
            col = col * (0.85f + 0.25f * tone);
            float moss = Tile(fx, fy, n, 4, 4, 304);
            // Moss settles between the furrows: its weight is scaled by 1 - furrow, so the crests
            // stay bare.
            col = Mix(col, Hex(0x4a6a28), SmoothStep(0.2f, 0.45f, moss) * 0.6f * (1.0f - furrow));
            c.At(x, y) = col;
        }
    return c;
}

Canvas Water() {
    const int n = 256;
    Canvas c = MakeCanvas(n, n, {0, 0, 0});
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            float fx = float(x), fy = float(y);
            float depth = Tile(fx, fy, n, 4, 4, 401);
            float warp = Tile(fx, fy, n, 4, 3, 402) * 0.8f;
            // 1 - |noise| peaks where the noise crosses zero; the power of 10 narrows those peaks
            // to thin bright lines.
            float ripple = Pow(1.0f - std::fabs(Noise2(fx / 256.0f * 6.0f + warp, fy / 256.0f * 6.0f, 6, 403)), 10.0f);
            float ripple2 = Pow(1.0f - std::fabs(Noise2(fx / 256.0f * 12.0f, fy / 256.0f * 12.0f + warp, 12, 404)), 14.0f);
            Rgb col = Mix(Hex(0x12343a), Hex(0x2f6066), Clamp01(0.5f + depth));
            col = col + Hex(0xa8d8d0) * (ripple * 0.55f + ripple2 * 0.35f);
            c.At(x, y) = col;
        }
    return c;
}

Canvas Metal() {
    const int n = 256;
    Canvas c = MakeCanvas(n, n, {0, 0, 0});
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            float fx = float(x), fy = float(y);
            // Frequency 2 across and 64 down makes fine streaks that run across the picture.
            float streak = Noise2(fx / 256.0f * 2.0f, fy / 256.0f * 64.0f, 64, 501);
            float patina = Tile(fx, fy, n, 4, 6, 502);
            Rgb col = Mix(Hex(0x8a5a3a), Hex(0xb07a50), Clamp01(0.5f + streak * 0.5f));
            // Patina takes over from -0.05 to 0.3 of its noise.
            col = Mix(col, Hex(0x5a9a84), SmoothStep(-0.05f, 0.3f, patina));
            col = col * (0.85f + 0.2f * Tile(fx, fy, n, 32, 2, 503));
            c.At(x, y) = col;
        }
    return c;
}

Canvas Wood() {
    const int n = 256;
    Canvas c = MakeCanvas(n, n, {0, 0, 0});
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            float fx = float(x), fy = float(y);
            // Four planks, 64 rows each; each plank gets its own warp seed and its own tone from a
            // hash of its index.
            int plank = y / 64;
            float w = Tile(fx, fy, n, 4, 3, 601 + uint32_t(plank)) * 6.0f;
            // Rings across the plank's rows, bent by the warp, which spans about plus or minus 6
            // radians.
            float ring = 0.5f + 0.5f * std::sin((fy - float(plank) * 64.0f) * 0.35f + w);
            // Tone ranges from 0.85 to 0.9985 in steps of 0.0015.
            float tone = 0.85f + 0.15f * float(Hash(plank, 0, 0, 602) % 100) / 100.0f;
            Rgb col = Mix(Hex(0x5a3c22), Hex(0x9a7048), ring * 0.6f + 0.2f) * tone;
            int gap = y % 64;
            // The first two rows of each plank are darkened to 0.35 as the gap between planks.
            if (gap < 2) col = col * 0.35f;
            col = col * (0.9f + 0.1f * Tile(fx, fy, n, 64, 2, 603));
            c.At(x, y) = col;
        }
    return c;
}

Canvas Glass() {
    const int n = 256;
    Canvas c = MakeCanvas(n, n, {0, 0, 0});
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            float fx = float(x), fy = float(y);
            // Diagonal streaks: the sine repeats every 128 along x + y, twice across 256, so it
            // tiles; the power of 6 narrows them.
            float streak = Pow(0.5f + 0.5f * std::sin((fx + fy) * 2.0f * pi / 128.0f + Tile(fx, fy, n, 4, 3, 701) * 3.0f), 6.0f);
            float shimmer = Pow(1.0f - std::fabs(Noise2(fx / 32.0f, fy / 32.0f, 8, 702)), 12.0f);
            Rgb col = Hex(0x1a3034) + Hex(0x5a8a8a) * (streak * 0.5f) + Hex(0xd0f0f0) * (shimmer * 0.6f);
            c.At(x, y) = col;
        }
    return c;
}

// A beam of light for additive faces: u across, v along; black at the sides and the far end.
Canvas Shaft() {
    const int n = 256;
    Canvas c = MakeCanvas(n, n, {0, 0, 0});
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            // Texel centres, u across the beam and v along it, both in 0..1.
            float u = (float(x) + 0.5f) / 256.0f, v = (float(y) + 0.5f) / 256.0f;
            // 0 at both sides, 1 on the centre line.
            float across = Pow(std::sin(u * pi), 2.5f);
            float rays = 0.75f + 0.25f * Noise2(u * 16.0f, 0.5f, 16, 801);
            // Rises over the first 8% of v, then falls to 0 at the far end; at v = 0.5 it is about
            // 0.41.
            float along = Pow(1.0f - v, 1.3f) * SmoothStep(0.0f, 0.08f, v);
            // About one texel in 61 holds a speck of dust.
            float dust = Hash(x, y, 0, 802) % 61 == 0 ? 0.5f : 0.0f;
            float k = across * rays * along;
            // The additive mode halves what lies behind: a warm floor keeps the beam from looking dark.
            float floor = 0.16f + 0.1f * along;
            c.At(x, y) = Hex(0xfff0c8) * (floor + k * 0.7f + dust * along * across);
        }
    // A single pass of radius 1, wrapping, softens the dust specks.
    Blur(c, 1, 1, true);
    return c;
}

Canvas Leaves() {
    const int n = 256;
    Canvas c = MakeCanvas(n, n, {0, 0, 0});
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            float u = float(x) / 256.0f, v = float(y) / 256.0f;
            // Diagonal veins: the sine's zeros form lines across u and v, and the power of 16
            // keeps them thin.
            float vein = Pow(1.0f - std::fabs(std::sin((u - 0.5f) * pi * 1.0f + v * pi * 6.0f)), 16.0f);
            // A bright midrib at u = 0.5 falling to 0 within about 5% either side.
            float mid = Pow(1.0f - std::fabs(u - 0.5f) * 2.0f, 20.0f);
            float tone = Tile(float(x), float(y), n, 8, 4, 901);
            Rgb col = Mix(Hex(0x2f5a1a), Hex(0x6a9a2a), Clamp01(0.5f + tone * 0.8f));
            col = col + Hex(0x9ac060) * (vein * 0.25f + mid * 0.4f);
            c.At(x, y) = col;
        }
    return c;
}

Canvas Pebbles() {
    const int n = 256;
    Canvas c = MakeCanvas(n, n, {0, 0, 0});
    const Rgb tones[5] = {Hex(0x8a8478), Hex(0x6a6458), Hex(0xa08a68), Hex(0x5a6068), Hex(0xb0a890)};
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            float fx = float(x), fy = float(y);
            // 32 pixels per cell and period 8 gives 8 pebbles across, tiling.
            CellHit cell = Cells(fx / 32.0f, fy / 32.0f, 8, 1001);
            float edge = SmoothStep(0.0f, 0.12f, cell.f2 - cell.f1);
            // Each cell's hash picks one of five tones.
            Rgb col = tones[cell.id % 5] * (0.8f + 0.2f * Tile(fx, fy, n, 32, 2, 1002));
            // Dark rims where f2 - f1 is small, and darker away from the cell's point as f1 grows.
            col = col * (0.35f + 0.65f * edge) * (1.1f - 0.5f * cell.f1);
            col = Mix(col, Hex(0x2a4a48), 0.25f);
            c.At(x, y) = col;
        }
    return c;
}

Canvas Grass() {
    const int n = 256;
    Canvas c = MakeCanvas(n, n, {0, 0, 0});
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            float fx = float(x), fy = float(y);
            float big = Tile(fx, fy, n, 4, 5, 1101);
            // 64 cells across and 16 down stretch the noise into upright blades.
            float blades = Noise2(fx / 256.0f * 64.0f, fy / 256.0f * 16.0f, 64, 1102);
            Rgb col = Mix(Hex(0x3a5a1e), Hex(0x7a9a34), Clamp01(0.5f + big + blades * 0.25f));
            // Flowers fill 3x3 blocks: one block in 211 takes the first colour, otherwise one in
            // 223 the second.
            uint32_t h = Hash(x / 3, y / 3, 0, 1103);
            if (h % 211 == 0) col = Hex(0xf0f0e0);
            else if (h % 223 == 0) col = Hex(0xe8d050);
            c.At(x, y) = col;
        }
    return c;
}

Canvas Daylight() {
    const int n = 256;
    Canvas c = MakeCanvas(n, n, {0, 0, 0});
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            // y is flipped so the picture's top looks up; the small offset tips the view slightly
            // upwards.
            float dx = (float(x) - 127.5f) / 160.0f, dy = (127.5f - float(y)) / 160.0f + 0.05f;
            // The x offset of -0.6 turns the view towards negative x, the side of the morning sun
            // (azimuth -1.05).
            Rgb p = Panorama(PanoramaMorning, dx - 0.6f, dy, 0.8f);
            // Brightened 1.3 times, then 35% of the way to a near-white.
            c.At(x, y) = Mix(p * 1.3f, Rgb{1, 0.98f, 0.92f}, 0.35f);
        }
    return c;
}

Canvas Petals() {
    const int n = 256;
    Canvas c = MakeCanvas(n, n, {0, 0, 0});
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            float u = float(x) / 256.0f, v = float(y) / 256.0f;
            // Eight soft stripes across u.
            float stripes = Pow(0.5f + 0.5f * std::cos(u * 2.0f * pi * 8.0f), 4.0f);
            Rgb col = Mix(Hex(0xf4f0e8), Hex(0xe0a0c0), v * 0.8f);
            // The last 20% of v blends to a third colour at the petal's end.
            col = Mix(col, Hex(0xf0d040), SmoothStep(0.8f, 1.0f, v));
            col = col * (0.9f + 0.1f * stripes) * (0.95f + 0.05f * Tile(float(x), float(y), n, 16, 2, 1201));
            c.At(x, y) = col;
        }
    return c;
}

// ---- clouds ----------------------------------------------------------------

Canvas Cloud(uint32_t seed) {
    const int n = 512;
    Canvas c = MakeCanvas(n, n, {0, 0, 0});
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            float fx = float(x), fy = float(y);
            // The warp is itself tileable, so adding it keeps the picture tileable.
            float warp = Tile(fx, fy, n, 4, 3, seed + 1) * 0.6f;
            // 4 cells across 512 pixels, matching the period of 4 in the next call.
            float k = 4.0f / float(n);
            // Gain 0.55 keeps more weight in the high octaves than the default 0.5, for rougher
            // edges.
            float d = Fbm2(fx * k + warp, fy * k - warp, 7, 4, seed, 0.55f);
            // Density is 0 below -0.15 and 1 above 0.55; in between, the colour goes from the
            // background towards the lit cloud.
            float density = SmoothStep(-0.15f, 0.55f, d);
            // Light comes from its own noise at twice the frequency with period 8, which again
            // divides the picture.
            float light = Clamp01(0.55f + Fbm2(fx * k * 2 + 3, fy * k * 2, 4, 8, seed + 2) * 0.6f);
            Rgb col = Mix(Hex(0x202c3a), Mix(Hex(0x8a94a4), Hex(0xfff8ee), light), density);
            c.At(x, y) = col;
        }
    return c;
}

// ---- lens flares -------------------------------------------------------------

using RadialFn = Rgb (*)(float r, float angle);
// Each texel passes its distance from the centre (1 at the middle of an edge, about 1.41 at a
// corner) and its angle to `fn`.
Canvas Radial(RadialFn fn) {
    const int n = 256;
    Canvas c = MakeCanvas(n, n, {0, 0, 0});
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            float dx = (float(x) - 127.5f) / 127.5f, dy = (float(y) - 127.5f) / 127.5f;
            float r = std::sqrt(dx * dx + dy * dy);
            Rgb p = fn(r, std::atan2(dy, dx));
            // Fades to black from r 0.86 to 0.95, so the corners stay black.
            p = p * (1.0f - SmoothStep(0.86f, 0.95f, r));     // dark before the octagon's corners
            c.At(x, y) = p;
        }
    return c;
}

Rgb FlareStar(float r, float a) {
    // Core is nonzero only within r < 1/3.
    float core = Pow(1.0f - r * 3.0f, 1.5f);
    float glow = std::exp(-r * 5.0f) * 0.8f;
    // |cos 3a| peaks every pi/3, giving six narrow spikes; the power of 60 sharpens them.
    float rays = Pow(std::fabs(std::cos(a * 3.0f)), 60.0f) * std::exp(-r * 3.0f) * 0.9f;
    // A second set of six spikes turned by 0.52 radians, sharper and shorter.
    float rays2 = Pow(std::fabs(std::cos(a * 3.0f + 0.52f)), 120.0f) * std::exp(-r * 5.0f) * 0.5f;
    return Hex(0xfff0d0) * (glow + rays + rays2) + Rgb{1, 1, 1} * core;
}
Rgb LensSun(float r, float) {
    return Hex(0xfff4dc) * Pow(1.0f - r * 4.0f, 1.0f) + Hex(0xffd8a0) * (std::exp(-r * 6.0f) * 0.7f) +
           Hex(0x806040) * (std::exp(-r * 2.5f) * 0.25f);
}
Rgb LensHalo(float r, float) {
    // Gaussian ring at r = 0.72 with a width of about 1/18.
    float ring = std::exp(-Pow(std::fabs(r - 0.72f) * 18.0f, 2.0f));
    // The ring's colour slides across r from 0.66 to 0.785.
    Rgb rainbow = Mix(Hex(0x60a0ff), Hex(0xffa060), Clamp01((r - 0.66f) * 8.0f));
    return rainbow * (ring * 0.35f) + Hex(0x302818) * (Pow(1.0f - r, 2.0f) * 0.2f);
}
Rgb LensDisc(float r, float) { return Hex(0x50c080) * ((1.0f - SmoothStep(0.55f, 0.65f, r)) * 0.35f); }
Rgb LensDot(float r, float) { return Hex(0xfff8e0) * (Pow(1.0f - r * 1.5f, 2.0f) * 0.9f); }
Rgb LensHex(float r, float a) {
    // Distance from the centre to a regular hexagon's edge along angle a, relative to the corner
    // distance: 1 at a = 0 and cos(pi/6), about 0.866, at a = pi/6, mid-side.
    float k = std::cos(pi / 6.0f) / std::cos(std::fmod(std::fabs(a), pi / 3.0f) - pi / 6.0f);
    // edge reaches 1 on a hexagon with corners at r = 0.7.
    float edge = r / (0.7f * k);
    // Brighter towards its rim: 0.2 at the centre and 0.45 at the edge, then cut off between 0.9
    // and 1.
    return Hex(0x4070d0) * ((1.0f - SmoothStep(0.9f, 1.0f, edge)) * (0.2f + 0.25f * edge));
}
Rgb LensRing(float r, float) { return Hex(0xd08040) * (std::exp(-Pow(std::fabs(r - 0.55f) * 10.0f, 2.0f)) * 0.4f); }
Rgb LensWide(float r, float) {
    return Hex(0x4a7a90) * ((1.0f - SmoothStep(0.6f, 0.8f, r)) * 0.18f) + Hex(0x8060a0) * (std::exp(-Pow(std::fabs(r - 0.75f) * 12.0f, 2.0f)) * 0.2f);
}

// ---- zoomer pictures ------------------------------------------------------------

constexpr int zw = 512, zh = 300;

Canvas Perspective(PanoramaKind kind, float yaw, float pitch, float fov, int w, int h) {
    Canvas c = MakeCanvas(w, h, {0, 0, 0});
    // Focal length in pixels: with w = 512 and fov 1.1, f = 256 / tan(0.55), about 418.
    float f = 0.5f * float(w) / std::tan(fov * 0.5f);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Camera ray with y up and the screen at z = 1.
            float vx = (float(x) - float(w) * 0.5f) / f, vy = (float(h) * 0.5f - float(y)) / f, vz = 1.0f;
            float cy = std::cos(pitch), sy = std::sin(pitch);
            // Pitch about x first: a positive pitch tilts the centre ray up.
            float ty = vy * cy + vz * sy, tz = -vy * sy + vz * cy;
            float cw = std::cos(yaw), sw = std::sin(yaw);
            // Then yaw about y, in Panorama's azimuth convention: the centre ray ends at azimuth =
            // yaw.
            float tx = vx * cw + tz * sw;
            tz = -vx * sw + tz * cw;
            c.At(x, y) = Panorama(kind, tx, ty, tz);
        }
    return c;
}

// The spring: a mossy stone basin with clear water welling up in the sun.
Canvas ZoomSpring() {
    Canvas c = MakeCanvas(zw, zh, {0, 0, 0});
    for (int y = 0; y < zh; y++)
        for (int x = 0; x < zw; x++) {
            float fx = float(x), fy = float(y);
            float n = Fbm2(fx / 90.0f, fy / 90.0f, 6, 0, 1301);
            Rgb moss = Mix(Hex(0x2c4418), Hex(0x7a9232), Clamp01(0.5f + n));
            // The basin is an ellipse centred at (256, 170) with radii 170 and 95; r is 1 on it.
            float dx = (fx - 256.0f) / 170.0f, dy = (fy - 170.0f) / 95.0f;
            float r = std::sqrt(dx * dx + dy * dy);
            // Noise wobbles the rim so the stone's edge is not a perfect ellipse.
            float rim = Fbm2(fx / 40.0f, fy / 40.0f, 4, 0, 1302) * 0.12f;
            Rgb col = moss;
            // The stone ring fades in from r = 1.25 to 1.15, shifted by the rim noise.
            if (r < 1.25f + rim) {
                float sn = Fbm2(fx / 30.0f, fy / 30.0f, 5, 0, 1303);
                Rgb stone = Mix(Hex(0x5a5c56), Hex(0xa0a096), Clamp01(0.5f + sn)) * (1.05f - 0.3f * dy);
                col = Mix(col, stone, SmoothStep(1.25f + rim, 1.15f + rim, r));
            }
            if (r < 0.95f + rim * 0.5f) {
                // Concentric rings, about 40 per unit of r, bent by noise.
                float ring = 0.5f + 0.5f * std::sin(r * 40.0f - Fbm2(fx / 20.0f, fy / 20.0f, 3, 0, 1304) * 4.0f);
                Rgb water = Mix(Hex(0x1a4a50), Hex(0x5a9aa0), Clamp01(1.0f - r));
                water = water + Hex(0xd8f0f0) * (Pow(ring, 10.0f) * 0.5f * (1.0f - r));
                // Cells stretched 14 by 10 pixels give a faint pebble pattern seen through the
                // water.
                float pebble = Cells2(fx / 14.0f, fy / 10.0f, 0, 1305);
                water = Mix(water, water * (0.7f + 0.5f * pebble), 0.4f);
                col = Mix(col, water, SmoothStep(0.95f + rim * 0.5f, 0.88f + rim * 0.5f, r));
            }
            // Light falls off with distance from a point above the picture's top left; past 500
            // pixels Pow gives 0.
            float sun = Pow(1.0f - std::sqrt((fx - 120.0f) * (fx - 120.0f) + (fy + 40.0f) * (fy + 40.0f)) / 500.0f, 1.5f);
            col = col * (0.75f + 0.5f * sun);
            c.At(x, y) = col;
        }
    // A soft highlight on the water near the basin's centre, with a smaller, brighter one inside
    // it.
    SoftEllipse(c, 256, 165, 18, 8, Hex(0xeaf8f8), 0.5f, 10);
    SoftEllipse(c, 250, 162, 6, 3, Hex(0xffffff), 0.7f, 4);
    return c;
}

// Ferns and moss with dew, a bank twice as wide as a picture: the opening pans
// along it, and each half is a picture of its own.
Canvas ZoomFernBank() {
    // Twice as wide as a zoomer picture; ZoomFerns cuts it into two halves.
    const int bw = 2 * zw;
    Canvas c = MakeCanvas(bw, zh, Hex(0x1a2a12));
    for (int y = 0; y < zh; y++)
        for (int x = 0; x < bw; x++) {
            float n = Fbm2(float(x) / 60.0f, float(y) / 60.0f, 6, 0, 1401);
            c.At(x, y) = Mix(Hex(0x16240e), Hex(0x4a6a22), Clamp01(0.4f + n));
        }
    // One running state feeds every random choice in order, so changing any count or call order
    // changes everything drawn after it.
    uint32_t rng = 1402;
    for (int frond = 0; frond < 18; frond++) {
        // Fronds start 20 pixels below the bottom edge.
        float bx = Random01(rng) * float(bw), by = float(zh) + 20.0f;
        // -pi/2 points up in a y-down picture; each frond leans up to 0.8 radians either way.
        float ang = -pi * 0.5f + (Random01(rng) - 0.5f) * 1.6f;
        float len = 180.0f + Random01(rng) * 140.0f, bend = (Random01(rng) - 0.5f) * 0.006f;
        Rgb green = Mix(Hex(0x4a7a22), Hex(0x8ab040), Random01(rng));
        float px = bx, py = by, a = ang;
        // Each frond is 60 segments; `bend` turns the stem a little each step.
        for (int s = 0; s < 60; s++) {
            float t = float(s) / 60.0f;
            float nx = px + std::cos(a) * len / 60.0f, ny = py + std::sin(a) * len / 60.0f;
            SoftLine(c, px, py, nx, ny, 1.6f * (1.0f - t) + 0.5f, green * 0.7f, 1.0f);
            // Leaflet length rises and falls along the stem as a sine, shortened towards the tip.
            float leaf = 38.0f * std::sin(pi * (0.15f + 0.85f * t)) * (1.0f - t * 0.6f);
            // Leaflets on every second segment, one on each side at 1.2 radians from the stem,
            // each taking a random shade.
            if (s % 2 == 0)
                for (int side = -1; side <= 1; side += 2) {
                    float la = a + float(side) * 1.2f;
                    SoftLine(c, nx, ny, nx + std::cos(la) * leaf, ny + std::sin(la) * leaf - leaf * 0.2f,
                             2.4f * (1.0f - t * 0.5f), green * (0.85f + 0.3f * Random01(rng)), 0.9f);
                }
            px = nx;
            py = ny;
            a += bend * len / 60.0f;
        }
    }
    // 120 dew drops, each with a small highlight offset up and left.
    for (int d = 0; d < 120; d++) {
        float x = Random01(rng) * float(bw), y = Random01(rng) * float(zh), r = 1.5f + Random01(rng) * 3.0f;
        SoftEllipse(c, x, y, r, r, Hex(0x9ac8c0), 0.5f, 1.5f);
        SoftEllipse(c, x - r * 0.3f, y - r * 0.3f, r * 0.3f, r * 0.3f, {1, 1, 1}, 0.9f, 1.0f);
    }
    // Light from the upper right.
    for (int y = 0; y < zh; y++)
        for (int x = 0; x < bw; x++) {
            // Light centred above the bank's right part at (700, -60): the factor runs from 0.6 in
            // shadow to 1.3 near that point, plus a fixed colour added in proportion.
            float l = Clamp01(1.2f - std::sqrt(float((x - 700) * (x - 700) + (y + 60) * (y + 60))) / 700.0f);
            c.At(x, y) = c.At(x, y) * (0.6f + 0.7f * l) + Hex(0x302810) * (l * 0.4f);
        }
    return c;
}

// One half of the fern bank.
Canvas ZoomFerns(int half) {
    // The bank is painted once, on the first call, and kept; half 0 takes columns 0..511 and half
    // 1 takes 512..1023.
    static Canvas bank;
    if (bank.px.empty()) bank = ZoomFernBank();
    Canvas c = MakeCanvas(zw, zh, {0, 0, 0});
    for (int y = 0; y < zh; y++)
        for (int x = 0; x < zw; x++) c.At(x, y) = bank.At(x + half * zw, y);
    return c;
}

// Nothing: the ground the opening's pictures move over.
Canvas ZoomBlack() { return MakeCanvas(zw, zh, Hex(0x080a0a)); }

// Pebbles under running water.
Canvas ZoomPebbles() {
    Canvas c = MakeCanvas(zw, zh, {0, 0, 0});
    const Rgb tones[6] = {Hex(0x9a9282), Hex(0x6a6458), Hex(0xb09a70), Hex(0x5a6470), Hex(0xc0b8a0), Hex(0x7a5a48)};
    for (int y = 0; y < zh; y++)
        for (int x = 0; x < zw; x++) {
            float fx = float(x), fy = float(y);
            // Domain warp of up to about 10 pixels across and 6 down makes the pebbles irregular.
            float wx = fx + Fbm2(fx / 50.0f, fy / 50.0f, 3, 0, 1501) * 10.0f;
            float wy = fy + Fbm2(fx / 50.0f + 9, fy / 50.0f, 3, 0, 1502) * 6.0f;
            // Cells 46 by 36 pixels; period 1000 lies far beyond the picture, so no pebble
            // repeats.
            CellHit cell = Cells(wx / 46.0f, wy / 36.0f, 1000, 1503);
            // The same lookup 2 pixels up and left estimates the slope of the stone's rounding
            // there.
            CellHit upLeft = Cells((wx - 2.0f) / 46.0f, (wy - 2.0f) / 36.0f, 1000, 1503);
            const float gap = cell.f2 - cell.f1;
            // Pebbles in silt: each stone its own mix of tones and grain, rounded at
            // its rim and lit from the upper left; no hard outlines.
            const uint32_t h = cell.id * 2654435761u;
            // The id multiplied by a large odd constant spreads its bits, choosing a second tone
            // and a mix of up to 60%.
            Rgb tone = Mix(tones[cell.id % 6], tones[(h >> 8) % 6], float((h >> 24) & 255u) / 255.0f * 0.6f);
            // Grain seed varies with the stone: one of seven seeds.
            const float grain = 0.85f + 0.3f * Fbm2(fx / 5.0f, fy / 5.0f, 3, 0, 1506 + cell.id % 7);
            // Inside one stone, gap grows away from its border. A positive difference means the
            // upper-left neighbour lies nearer the rim, so the upper-left side of a stone
            // brightens; a neighbour in another cell gives no slope.
            const float slope = upLeft.id == cell.id ? std::clamp((gap - (upLeft.f2 - upLeft.f1)) * 12.0f, -1.0f, 1.0f) : 0.0f;
            // Rounding rises quickly near the rim and levels off towards the centre.
            const float round = std::sqrt(SmoothStep(0.0f, 0.5f, gap));
            Rgb stone = tone * grain * (0.6f + 0.5f * round + 0.25f * slope);
            Rgb silt = Mix(Hex(0x3e4434), Hex(0x6a6448), 0.5f + 0.6f * Fbm2(fx / 7.0f, fy / 7.0f, 3, 0, 1507));
            // Silt fills gaps under 0.03; stone shows fully above 0.16.
            Rgb col = Mix(silt, stone, SmoothStep(0.03f, 0.16f, gap));
            float caustic = Pow(1.0f - std::fabs(Noise2(fx / 40.0f + Fbm2(fx / 80.0f, fy / 80.0f, 2, 0, 1504), fy / 25.0f, 0, 1505)), 12.0f);
            // A water tint of 0.3 at the top grows to 0.5 at the bottom, with faint caustic lines
            // added.
            col = Mix(col, Hex(0x2a5058), 0.3f + 0.2f * fy / float(zh)) + Hex(0xe0f4e8) * (caustic * 0.18f);
            c.At(x, y) = col;
        }
    return c;
}

// The title over still water with mist; with its subtitle or without.
Canvas ZoomTitle(bool subtitle) {
    // Yaw -0.9 turns the view near the morning sun (azimuth -1.05).
    Canvas c = Perspective(PanoramaMorning, -0.9f, 0.02f, 1.1f, zw, zh);
    for (int y = 0; y < zh; y++)
        for (int x = 0; x < zw; x++) c.At(x, y) = Mix(c.At(x, y), Hex(0xe8e4d8), 0.2f);
    TextStyle title{FontPath("DejaVuSerif.ttf"), 64, 3};
    Canvas mask = MakeCanvas(zw, zh, {0, 0, 0});
    // TextMask writes coverage into every channel; the red channel is read as the mask below.
    TextMask(mask, title, "Quellbrook", 256, 170, true);
    Canvas glow = mask;
    // Radius 6 with three passes spreads a soft shadow around the letters.
    Blur(glow, 6, 3, false);
    for (size_t i = 0; i < c.px.size(); i++) {
        // Shadow first, then the lettering, so the letters sit on their own darkened halo.
        c.px[i] = Mix(c.px[i], Hex(0x2a3a3a), glow.px[i].r * 0.45f);
        c.px[i] = Mix(c.px[i], Hex(0xfaf6ea), mask.px[i].r);
    }
    TextStyle sub{FontPath("DejaVuSerif-Italic.ttf"), 17, 1};
    if (subtitle) DrawText(c, sub, "where the brook begins", 256, 205, Hex(0x2a3a3a), 0.9f, true);
    return c;
}

// Foliage shadow: leaves swaying in the sun, picture i of 41. 255 is full light.
Canvas ShadowPicture(int i) {
    Canvas c = MakeCanvas(zw, zh, {1, 1, 1});
    // t runs from 0 at picture 0 to 1 at picture 40.
    float t = float(i) / 40.0f;
    // The state restarts on each call, so every picture has the same branches and leaves and only
    // their motion differs.
    uint32_t rng = 1601;
    for (int branch = 0; branch < 7; branch++) {
        float bx = Random01(rng) * 600.0f - 40.0f, by = Random01(rng) * 360.0f - 30.0f;
        float phase = Random01(rng) * 6.28f, swayAmp = 6.0f + Random01(rng) * 10.0f;
        // Sway covers half a sine period over the series, so it swings one way only.
        float sway = std::sin(t * pi + phase) * swayAmp;
        int leaves = 14 + int(Random01(rng) * 10.0f);
        for (int l = 0; l < leaves; l++) {
            float a = Random01(rng) * 6.28f, d = Random01(rng) * 70.0f;
            float lp = Random01(rng) * 6.28f;
            // Flutter covers a whole period, so it ends where it began.
            float flutter = std::sin(t * 2.0f * pi + lp) * 3.0f;
            // Leaves farther from the branch point sway more, from 0.5 to 1.5 times the branch's
            // sway.
            float lx = bx + std::cos(a) * d + sway * (0.5f + d / 70.0f) + flutter;
            float ly = by + std::sin(a) * d * 0.7f + sway * 0.3f;
            float rx = 9.0f + Random01(rng) * 9.0f, ry = 5.0f + Random01(rng) * 5.0f;
            // Leaves darken white to 0.38 at 80% weight; the grey flag in PictureJobs writes a
            // single channel.
            SoftEllipse(c, lx, ly, rx, ry, {0.38f, 0.38f, 0.38f}, 0.8f, 4.0f);
        }
        SoftLine(c, bx - 80.0f + sway * 0.2f, by - 60.0f, bx + sway, by, 2.5f, {0.4f, 0.4f, 0.4f}, 0.7f);
    }
    // Radius 3, two passes, blurs the shadows' edges.
    Blur(c, 3, 2, false);
    return c;
}

// ---- the TV film ---------------------------------------------------------------------

// One frame of the little film, supersampled 3x: the set warms up, a drop
// falls into a pool, rings spread, a fish leaps, the set switches off.
Canvas TvFrame(int frame) {
    // Painted at three times the size and averaged down at the end; the frame number is the clock.
    const int s = 3, w = tvWidth * s, h = tvHeight * s;
    Canvas c = MakeCanvas(w, h, {0, 0, 0});
    float t = float(frame);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            float fy = float(y) / float(h);
            Rgb sky = Mix(Hex(0xf0d8a8), Hex(0x7aa0c0), 1.0f - fy * 1.6f);
            Rgb col = sky;
            // Hills cover the sky below a wavy line at about 48% of the height; the water starts
            // at 66%.
            float hill = 0.48f + 0.06f * std::sin(float(x) * 0.09f) + 0.03f * std::sin(float(x) * 0.23f + 1.0f);
            if (fy > hill) col = Hex(0x4a6a3a);
            if (fy > 0.66f) {
                float ripple = 0.0f;
                if (t > 46.0f) {
                    // From frame 46 three ring fronts spread 0.9 units a frame, each starting 9
                    // units behind the last.
                    float age = (t - 46.0f) * 0.9f;
                    float dx = (float(x) - float(w) * 0.5f) / 2.6f, dy = (float(y) - float(h) * 0.78f);
                    // dx divided by 2.6 and dy multiplied by 3 make the rings wide, flat ellipses,
                    // as a pool seen at a low angle.
                    float r = std::sqrt(dx * dx + dy * dy * 9.0f);
                    for (int k = 0; k < 3; k++) {
                        float front = age - float(k) * 9.0f;
                        // A Gaussian bump at each front, weakening as it spreads: exp(-0.03 *
                        // front).
                        if (front > 0) ripple += std::exp(-Pow(std::fabs(r - front), 2.0f) * 0.3f) * std::exp(-front * 0.03f);
                    }
                }
                col = Mix(Hex(0x2a5a70), Hex(0x5a8aa0), fy - 0.66f) + Hex(0xe0f0ff) * (ripple * 0.7f);
            }
            c.At(x, y) = col;
        }
    // The drop.
    if (t >= 14.0f && t < 46.0f) {
        float k = (t - 14.0f) / 32.0f;
        // y starts 4 pixels above the top at k = 0 and reaches 0.78h, the ring centre, at k = 1,
        // speeding up as k squared.
        float y = -4.0f + k * k * (float(h) * 0.78f + 4.0f);
        SoftEllipse(c, float(w) * 0.5f, y, 2.5f, 3.5f, Hex(0xd8f0ff), 1.0f, 1.5f);
    }
    // A splash crown.
    if (t >= 46.0f && t < 62.0f) {
        float k = (t - 46.0f) / 16.0f;
        for (int i = -2; i <= 2; i++) {
            // Five droplets spread 6k pixels apart and arc up by up to 12 pixels, the outer ones
            // lower by 20% per step.
            float px = float(w) * 0.5f + float(i) * 6.0f * k;
            float py = float(h) * 0.78f - std::sin(k * pi) * 12.0f * (1.0f - std::fabs(float(i)) * 0.2f);
            SoftEllipse(c, px, py, 1.6f, 1.6f, Hex(0xe8f8ff), 1.0f, 1.0f);
        }
    }
    // The fish leaps across.
    if (t >= 88.0f && t < 128.0f) {
        float k = (t - 88.0f) / 40.0f;
        // The fish crosses from 0.15w to 0.85w, rising 0.35h above 0.74h at the midpoint k = 0.5.
        float px = float(w) * (0.15f + 0.7f * k), py = float(h) * 0.74f - std::sin(k * pi) * float(h) * 0.35f;
        // Tilt goes from -0.9 radians at take-off to +0.9 at landing.
        float ang = std::cos(k * pi) * -0.9f;
        float ca = std::cos(ang), sa = std::sin(ang);
        for (int i = -6; i <= 6; i++) {
            // Body of 13 discs: radius 3.2 at the middle, 3.2 * sqrt(0.1), about 1.0, at both
            // ends.
            float r = 3.2f * std::sqrt(std::max(0.0f, 1.0f - float(i * i) / 40.0f));
            SoftEllipse(c, px + ca * float(i), py + sa * float(i), r, r, Hex(0xd87a3a), 1.0f, 1.0f);
        }
        // Two tail strokes fan out from 7 pixels behind the centre.
        SoftLine(c, px - ca * 7, py - sa * 7, px - ca * 11 - sa * 3, py - sa * 11 + ca * 3, 1.2f, Hex(0xd87a3a), 1.0f);
        SoftLine(c, px - ca * 7, py - sa * 7, px - ca * 11 + sa * 3, py - sa * 11 - ca * 3, 1.2f, Hex(0xd87a3a), 1.0f);
        // An eye 4 pixels ahead of the centre, just off the body's axis.
        SoftEllipse(c, px + ca * 4 - sa * 1, py + sa * 4 + ca * 1 - 1, 0.8f, 0.8f, {0, 0, 0}, 1.0f, 0.5f);
    }
    // Scan lines and a faint flicker.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Every second output row is dimmed to 0.9.
            float line = (y / s) % 2 ? 0.9f : 1.0f;
            // Per output pixel and per frame, the noise spans plus or minus 0.02.
            float noise = 0.04f * (float(Hash(x / s, y / s, frame, 1701) & 255) / 255.0f - 0.5f);
            c.At(x, y) = c.At(x, y) * line + Rgb{noise, noise, noise};
        }
    // Warm-up (a line opening) and switch-off (closing to a dot).
    float open = 1.0f;
    float dotWidth = 1.0f;
    // Warm-up: the picture opens from a line over frames 0 to 12.
    if (t < 12.0f) open = SmoothStep(0.0f, 12.0f, t);
    // Switch-off: it closes to a line over 146 to 154, then to a dot over 152 to 160.
    if (t >= 146.0f) {
        open = 1.0f - SmoothStep(146.0f, 154.0f, t);
        dotWidth = 1.0f - SmoothStep(152.0f, 160.0f, t);
    }
    if (open < 1.0f || dotWidth < 1.0f) {
        float halfH = std::max(open * float(h) * 0.5f, 1.5f), halfW = std::max(dotWidth * float(w) * 0.5f, 1.5f);
        float glowFade = 1.0f - SmoothStep(160.0f, 165.0f, t);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                float dy = std::fabs(float(y) - float(h) * 0.5f), dx = std::fabs(float(x) - float(w) * 0.5f);
                // Outside the opening the screen is dark.
                if (dy > halfH || dx > halfW) {
                    c.At(x, y) = Hex(0x0c100e);
                } else if (open < 0.2f) {
                    c.At(x, y) = Rgb{0.95f, 0.97f, 1.0f} * glowFade;
                } else {
                    // While opening or closing the picture brightens: open = 0.5 gives 1.75 times.
                    float brightness = 1.0f + (1.0f - open) * 1.5f;
                    c.At(x, y) = c.At(x, y) * brightness;
                }
            }
    }
    // Downsample.
    Canvas out = MakeCanvas(tvWidth, tvHeight, {0, 0, 0});
    // Each output pixel is the mean of its 3x3 block.
    for (int y = 0; y < tvHeight; y++)
        for (int x = 0; x < tvWidth; x++) {
            Rgb sum = {0, 0, 0};
            for (int j = 0; j < s; j++)
                for (int i = 0; i < s; i++) sum = sum + c.At(x * s + i, y * s + j);
            out.At(x, y) = sum * (1.0f / float(s * s));
        }
    // The face that shows the film is seen mirrored from inside the box.
    FlipHorizontal(out);
    return out;
}

// ---- credits ---------------------------------------------------------------------

// Darkened towards the edges, so the lines stand out.
void DarkenForCredits(Canvas& c) {
    const float cx = float(c.width) * 0.5f, cy = float(c.height) * 0.5f;
    for (int y = 0; y < c.height; y++)
        for (int x = 0; x < c.width; x++) {
            // Vignette: 1 at the centre and about 0.5 at the corners, where the normalised
            // distance is sqrt(2), about 1.41.
            float vignette = 1.0f - 0.5f * Pow(std::sqrt(Pow((float(x) - cx) / cx, 2) + Pow((float(y) - cy) / cy, 2)) / 1.41f, 2.0f);
            // First 45% of the way to a dark colour, then the vignette.
            c.At(x, y) = Mix(c.At(x, y), Hex(0x1a2428), 0.45f) * vignette;
        }
}

Canvas CreditsBackground(float yaw, float pitch, PanoramaKind kind) {
    // 500x300 with a field of view of 1.2 radians across.
    Canvas c = Perspective(kind, yaw, pitch, 1.2f, 500, 300);
    DarkenForCredits(c);
    return c;
}

// Glow behind the role and name, then the lines themselves; `scale` is the
// picture's height over 300.
void Headline(Canvas& c, const std::vector<TextLine>& lines, float scale = 1.0f) {
    // Only the first two lines, role and name, cast the dark glow; a third line (the note) does
    // not.
    Canvas mask = MakeCanvas(c.width, c.height, {0, 0, 0});
    for (size_t i = 0; i < lines.size() && i < 2; i++) TextMask(mask, lines[i].style, lines[i].text, lines[i].x, lines[i].y, true);
    // Blur radius grows with the picture: 4 at 300 rows, 10 at 720 (scale 2.4).
    Blur(mask, int(std::lround(4.0f * scale)), 2, false);
    // The glow darkens up to 60%, reached wherever the mask is at least 1/1.6.
    for (size_t i = 0; i < c.px.size(); i++) c.px[i] = Mix(c.px[i], Hex(0x0a1214), Clamp01(mask.px[i].r * 1.6f) * 0.6f);
    const Rgb colours[3] = {Hex(0xc8d8c0), Hex(0xfaf4e4), Hex(0xb0c0b8)};
    // Up to three lines, each with its own colour by position.
    for (size_t i = 0; i < lines.size() && i < 3; i++)
        DrawText(c, lines[i].style, lines[i].text, lines[i].x, lines[i].y, colours[i], 1.0f, true);
    const float cx = float(c.width) * 0.5f;
    // A rule 120 units wide at y = 138, between the role (baseline 122) and the name (172), scaled
    // like the text.
    SoftLine(c, cx - 60.0f * scale, 138.0f * scale, cx + 60.0f * scale, 138.0f * scale, 0.5f * scale, Hex(0xc8d8c0), 0.6f);
}

// The title's glow and lettering over its background.
void TitleLines(Canvas& c, const std::vector<TextLine>& lines, float scale = 1.0f) {
    Canvas mask = MakeCanvas(c.width, c.height, {0, 0, 0});
    // Needs at least two lines: index 0 is the title and index 1 the line under it.
    TextMask(mask, lines[0].style, lines[0].text, lines[0].x, lines[0].y, true);
    Canvas glow = mask;
    // Radius 8 times scale, three passes; the glow is added rather than mixed, so it brightens.
    Blur(glow, int(std::lround(8.0f * scale)), 3, false);
    for (size_t i = 0; i < c.px.size(); i++) {
        c.px[i] = c.px[i] + Hex(0x806040) * (glow.px[i].r * 0.8f);
        c.px[i] = Mix(c.px[i], Hex(0xfff8ec), mask.px[i].r);
    }
    DrawText(c, lines[1].style, lines[1].text, lines[1].x, lines[1].y, Hex(0xe0e8e0), 1.0f, true);
}

Canvas CreditsTitle() {
    // The same view that CreditsViewOf gives for picture 0.
    Canvas c = CreditsBackground(-0.9f, 0.08f, PanoramaMorning);
    TitleLines(c, CreditsLines(0));
    return c;
}

// One credits picture: its three lines of text and the view of the valley behind it.
struct Role { const char* role; const char* name; const char* note; float yaw; PanoramaKind kind; };
// Pictures 1 to 5 use entries 0 to 4. The last entry's note is the empty string, so it gets no
// third line.
const Role roles[5] = {
    {"code", "the Quellbrook team", "a software renderer, pixel by pixel", -0.2f, PanoramaMorning},
    {"music", "the Quellbrook team", "synthesised, note by note", 0.8f, PanoramaBright},
    {"graphics", "the Quellbrook team", "every picture painted by a program", 2.0f, PanoramaBright},
    {"thanks", "zlib  libjpeg  FreeType  LAME  SDL", "and everyone who keeps the brooks clean", 2.6f, PanoramaEvening},
    {"thank you for watching", "Quellbrook", "", 3.1f, PanoramaEvening},
};

}  // namespace

std::vector<TextLine> CreditsLines(int picture) {
    // Lines are fitted to the 500-pixel picture less a margin on each side.
    const int width = 500 - 2 * creditsMargin;
    auto line = [width](TextStyle style, const std::string& text, float y) {
        // FitText shrinks the style until the line's ink fits; every line is centred on x = 250.
        return TextLine{FitText(style, text, width), text, 250, y};
    };
    // Picture 0 is the title and subtitle; pictures 1 to 5 take a role each, and other numbers
    // index past the table.
    if (picture == 0)
        return {line({FontPath("DejaVuSerif.ttf"), 58, 4}, "Quellbrook", 160),
                line({FontPath("DejaVuSerif-Italic.ttf"), 16, 1}, "a spring and a brook through a misty valley", 200)};
    const Role& r = roles[picture - 1];
    std::vector<TextLine> lines = {line({FontPath("DejaVuSerif-Italic.ttf"), 22, 2}, r.role, 122),
                                   line({FontPath("DejaVuSerif-Bold.ttf"), 36, 1}, r.name, 172)};
    // The note line is added only when its first character is not the terminator.
    if (*r.note) lines.push_back(line({FontPath("DejaVuSans.ttf"), 13, 0.5f}, r.note, 212));
    return lines;
}

namespace {

// The view of the valley behind credits picture 0 (the title) to 5.
struct CreditsView { float yaw, pitch; PanoramaKind kind; };
CreditsView CreditsViewOf(int picture) {
    if (picture == 0) return {-0.9f, 0.08f, PanoramaMorning};
    return {roles[picture - 1].yaw, 0.05f, roles[picture - 1].kind};
}

// The background of a 16:9 credits picture: the same view as the 500 x 300
// one, as high and wider. Painted at 1280 x 720 and scaled (the valley is soft
// and darkened; the lettering is drawn at the full size); the last one is kept
// for the next size of the same picture.
Canvas CreditsBackdrop(int picture, int width, int height) {
    // Only the last picture's backdrop is kept, so repeated sizes of one picture paint the
    // panorama once; the job order in PictureJobs groups sizes by picture.
    static int cachedPicture = -1;
    static Canvas cached;
    if (cachedPicture != picture) {
        const CreditsView v = CreditsViewOf(picture);
        // Keeps the vertical field of the 500x300 view, whose half-height tangent is tan(0.6) *
        // 300 / 500, and widens it to 16:9: 2 * atan(0.684 * 0.6 * 16 / 9), about 1.26 radians.
        const float fov = 2.0f * std::atan(std::tan(0.6f) * 0.6f * 16.0f / 9.0f);
        cached = Perspective(v.kind, v.yaw, v.pitch, fov, creditsPaintWidth, creditsPaintHeight);
        // Darkened once at the paint size, before scaling.
        DarkenForCredits(cached);
        cachedPicture = picture;
    }
    // Scaled to the requested size on every call; the cached canvas itself is left unchanged.
    return Resized(cached, width, height);
}

}  // namespace

std::vector<TextLine> CreditsLinesAt(int picture, int width, int height) {
    // Scale from the 300-row layout: 720 rows gives 2.4.
    const float scale = float(height) / 300.0f;
    std::vector<TextLine> lines = CreditsLines(picture);
    for (TextLine& line : lines) {
        // Sizes are rounded after scaling: 58 at scale 2.4 is 139.2, so 139.
        line.style.pixelSize = int(std::lround(float(line.style.pixelSize) * scale));
        line.style.tracking *= scale;
        // Re-centred on the wider frame instead of scaling x from 250.
        line.x = float(width) * 0.5f;
        line.y *= scale;
    }
    return lines;
}

Canvas CreditsPicture(int picture, int width, int height) {
    Canvas c = CreditsBackdrop(picture, width, height);
    const float scale = float(height) / 300.0f;
    // Picture 0 takes the title layout; every other picture takes the role layout.
    if (picture == 0) TitleLines(c, CreditsLinesAt(0, width, height), scale);
    else Headline(c, CreditsLinesAt(picture, width, height), scale);
    return c;
}

std::vector<PictureJob> PictureJobs() {
    std::vector<PictureJob> jobs;
    // Every path gets the "maps/" prefix; list order is the order the files are produced.
    auto add = [&](const std::string& name, std::function<Canvas()> paint, bool grey = false) {
        jobs.push_back({"maps/" + name, std::move(paint), grey});
    };
    add(mapname::stone, Stone);
    add(mapname::moss, Moss);
    add(mapname::bark, Bark);
    add(mapname::water, Water);
    add(mapname::metal, Metal);
    add(mapname::wood, Wood);
    add(mapname::glass, Glass);
    add(mapname::shaft, Shaft);
    add(mapname::leaves, Leaves);
    add(mapname::pebbles, Pebbles);
    add(mapname::grass, Grass);
    add(mapname::daylight, Daylight);
    add(mapname::petals, Petals);
    // Both sphere maps start from the same 256 texture; they differ in style, tint, rim and ripple
    // seed.
    add(mapname::chrome, [] { return SphereMap(PanoramaMorning, Hex(0x9098a0), 0.15f, 0.6f, 1801); });
    add("tintaenv.jpg", [] { return SphereMap(PanoramaBright, Hex(0x3a8a9a), 0.45f, 1.0f, 1802); });

    struct Set { const char* dir; PanoramaKind kind; int size; };
    // The third set paints its faces at 512 texels instead of 256.
    static const Set sets[3] = {{"cube", PanoramaMorning, 256}, {"cube2", PanoramaEvening, 256}, {"cube512", PanoramaBright, 512}};
    for (const Set& set : sets)
        for (int face = 0; face < 6; face++)
            add(std::string(set.dir) + "/" + cubeFaceFiles[face], [set, face] {
                Canvas c = CubeFace(set.kind, face, set.size);
                // Only face 1 of the "cube" set gets the television.
                if (face == 1 && std::string(set.dir) == "cube") PaintTelevision(c);
                return c;
            });

    add("clouds/cloud1.jpg", [] { return Cloud(1901); });
    add("clouds/cloud2.jpg", [] { return Cloud(1951); });

    add("zoomer/phaze00.jpg", ZoomSpring);
    // The two halves of the fern bank; the bank is painted once, when the first of them runs.
    add("zoomer/phaze01.jpg", [] { return ZoomFerns(0); });
    add("zoomer/phaze02.jpg", ZoomPebbles);
    add("zoomer/phaze03.jpg", [] { return Perspective(PanoramaMorning, -0.6f, -0.06f, 1.3f, zw, zh); });
    add("zoomer/phaze04.jpg", [] { return ZoomTitle(false); });
    add("zoomer/phaze05.jpg", [] { return ZoomFerns(1); });
    add("zoomer/phaze06.jpg", [] { return ZoomTitle(true); });
    add("zoomer/phaze07.jpg", ZoomBlack);
    for (int i = 0; i <= 40; i++) {
        char name[64];
        // Names x00 to x40, one per shadow picture, all single-channel.
        std::snprintf(name, sizeof name, "zoomer/shw/x%02d.jpg", i);
        add(name, [i] { return ShadowPicture(i); }, true);
    }

    add("lens/flare00.jpg", [] { return Radial(FlareStar); });
    static const RadialFn lens[7] = {LensSun, LensHalo, LensDisc, LensDot, LensHex, LensRing, LensWide};
    // Names lens00 to lens06, in the order of the array.
    for (int i = 0; i < 7; i++) add("lens/lens0" + std::to_string(i) + ".jpg", [i] { return Radial(lens[i]); });

    for (int i = 0; i < tvPhaseCount; i++) {
        char name[64];
        // Five-digit zero-padded frame numbers.
        std::snprintf(name, sizeof name, "TVphases/tv_%05d.jpg", i);
        add(name, [i] { return TvFrame(i); });
    }

    add("credits/sw.jpg", CreditsTitle);
    for (int i = 0; i < 5; i++)
        add("credits/c" + std::to_string(i + 1) + ".jpg", [i] {
            Canvas c = CreditsBackground(roles[i].yaw, 0.05f, roles[i].kind);
            Headline(c, CreditsLines(i + 1));
            return c;
        });
    // The same pictures made for larger frames, each size of one picture after the other.
    static const char* const creditsFiles[6] = {"sw.jpg", "c1.jpg", "c2.jpg", "c3.jpg", "c4.jpg", "c5.jpg"};
    // Pictures outer, sizes inner: every size of one picture runs before the next picture, which
    // is what lets CreditsBackdrop reuse its cached panorama.
    for (int i = 0; i < 6; i++)
        for (const CreditsPictureSize& size : creditsLargeSizes)
            add("credits/" + std::to_string(size.width) + "x" + std::to_string(size.height) + "/" + creditsFiles[i],
                [i, size] { return CreditsPicture(i, size.width, size.height); });
    return jobs;
}

// Paints, then encodes; the name passes through unchanged.
NamedFile RunPictureJob(const PictureJob& job) { return {job.name, EncodeJpeg(job.paint(), jpegQuality, job.grey)}; }

// Appends one file per job in list order, keeping whatever `files` already held.
void MakePictures(std::vector<NamedFile>& files) {
    for (const PictureJob& job : PictureJobs()) files.push_back(RunPictureJob(job));
}
