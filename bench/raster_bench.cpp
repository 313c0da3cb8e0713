// Polygon fillers of every kind, affine and perspective, and the zoomer's
// fillers (affine only), with the loops of each vector level, on a rectangle whose rows are spans of 64 or 1000
// pixels; beside them a plain 32-bit fill of the very same spans (what
// FillDwords does), the speed to approach. The counter is pixels per
// nanosecond: the ratio of a filler to the fill is the figure to watch.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "app/demo.h"
#include "effects/zoomfill.h"
#include "core/simd.h"
#include "render/raster.h"
#include "render/rasterscan.h"
#include "render/shadow.h"

namespace {

// At 1100 x 80, a 1000-pixel span from x = 20 fits, and so do 64 rows starting at row 8.
constexpr int width = 1100, height = 80;
constexpr int left = 20, top = 8;

// The values index kindNames and arrive as argument 0, so the enum and the name table must keep
// the same order.
enum Kind { KindPlain, KindAdditive, KindFiltered, KindDual, KindLit, KindGouraud, KindReceiver };
const char* const kindNames[] = {"plain", "additive", "filtered", "dual", "lit", "gouraud", "receiver"};

// Buffers made once by SetUpOnce and kept for the rest of the process.
struct Bench {
    uint32_t* block = nullptr;
    // Bytes from a colour pixel to its depth: one whole colour plane, 1100 * 80 * 4 = 352000.
    uint32_t depthOffset = 0;
    uint32_t* texture = nullptr;
    uint32_t* envTexture = nullptr;
    uint8_t* lightMap = nullptr;
    uint32_t* picture = nullptr;        // a zoomer picture with its reach
    uint8_t* overlay = nullptr;         // the zoomer's 8-bit overlay
};
Bench bench;

void SetUpOnce()
{
    // A non-null block marks the set-up as done, so later benchmarks reuse every buffer.
    if (bench.block) return;
    bench.depthOffset = width * height * 4;
    // The block holds the colour plane and then the depth plane.
    bench.block = (uint32_t*)std::aligned_alloc(4096, 2 * width * height * 4);
    bench.texture = (uint32_t*)std::aligned_alloc(262144, 2 * 262144);
    bench.envTexture = (uint32_t*)std::aligned_alloc(262144, 2 * 262144);
    // Each texture buffer holds 131072 texels. The env texture is masked with 0x7F7F7F, so each of
    // its colour bytes stays below 128.
    for (uint32_t i = 0; i < 2 * 65536; i++) {
        bench.texture[i] = i * 2654435761u;
        bench.envTexture[i] = (i * 40503u) & 0x7F7F7F;
    }
    // a light map with its lit disc, a shadow across it and the neutral rest
    bench.lightMap = (uint8_t*)std::aligned_alloc(4096, 65536 + 4096);
    // 257 rows of 256 bytes. Within radius 123 of (128, 128) a texel is 165, except columns 101 to
    // 139, which are 0x66. The ring out to 125 is 146, and the rest is 128. For example, (128,
    // 128) is 0x66.
    for (int r = 0; r < 257; r++)
        for (int c = 0; c < 256; c++) {
            const double d = std::hypot(c - 128.0, r - 128.0);
            bench.lightMap[r * 256 + c] = d <= 123 ? (c > 100 && c < 140 ? 0x66 : 165) : d <= 125 ? 146 : 128;
        }
    // Four more bytes, in the row after the map's 257 rows, are also set to 128.
    for (int i = 0; i < 4; i++) bench.lightMap[257 * 256 + i] = 128;
    // The size is rounded up to whole 4096-byte pages, because aligned_alloc takes a size that is
    // a multiple of the alignment.
    bench.picture = (uint32_t*)std::aligned_alloc(4096, (phaseReachTexels * 4 + 4095) / 4096 * 4096);
    for (uint32_t i = 0; i < phaseReachTexels; i++) bench.picture[i] = i * 2246822519u;
    bench.overlay = (uint8_t*)std::aligned_alloc(4096, 512 * 512);
    for (uint32_t i = 0; i < 512 * 512; i++) bench.overlay[i] = (uint8_t)(i * 40503u >> 7);
}

// Runs at the start of each benchmark, so the global frame describes this block whatever set it
// earlier. Entry 0 of the reciprocal table is 0, and entries 1 to 127 are 1/n.
void UseFrame()
{
    frame.frameBuffer = bench.block;
    frame.frameWidth = width;
    frame.frameHeight = height;
    frame.frameStride = width * 4;
    frame.depthOffset = bench.depthOffset;
    reciprocalTable[0] = 0;
    for (int n = 1; n < 128; n++) reciprocalTable[n] = 1.0f / (float)n;
}

// depthOffset is in bytes; dividing by 4 turns it into a uint32_t index.
void ClearFrame(uint32_t depth)
{
    for (int i = 0; i < width * height; i++) {
        bench.block[i] = 0x405060;
        bench.block[bench.depthOffset / 4 + i] = depth;
    }
}

Vertex Corner(double x, double y, float z, float u, float v)
{
    Vertex c = {};
    c.screenX = (float)(x * 65536.0);
    c.screenY = (float)y;
    c.pixelX = (int32_t)x;
    c.pixelY = (int32_t)std::ceil(y);
    c.viewPosition = {(float)(x - width / 2) * z / 400.0f, (float)(y - height / 2) * z / 400.0f, z};
    c.lightPosition = {c.viewPosition.x * 0.5f, c.viewPosition.y * 0.5f, z + 50.0f};
    c.u = u;
    c.v = v;
    c.secondU = v;
    c.secondV = u;
    c.red = 40 + 200 * u;
    c.green = 200 - 100 * v;
    c.blue = 90;
    return c;
}

// Rows of `span` pixels: 64 rows of 64 or 16 rows of 1000, depth 10 to 30
// across, the texture twice across.
int Rows(int span) { return span >= 1000 ? 16 : 64; }

// The corners lie on pixel centres, from (20.5, 8.5) to (20.5 + span, 8.5 + rows). They run down
// the left side and then across. Depth is 10 on the left and 30 on the right, and u and v run from
// 0 to 2, so the texture repeats twice each way.
RasterPolygon Rectangle(int span, Kind kind)
{
    RasterPolygon p = {};
    p.vertexCount = 4;
    const double x0 = left + 0.5, x1 = x0 + span, y0 = top + 0.5, y1 = y0 + Rows(span);
    p.vertices[0] = Corner(x0, y0, 10.0f, 0.0f, 0.0f);
    p.vertices[1] = Corner(x0, y1, 10.0f, 0.0f, 2.0f);
    p.vertices[2] = Corner(x1, y1, 30.0f, 2.0f, 2.0f);
    p.vertices[3] = Corner(x1, y0, 30.0f, 2.0f, 0.0f);
    p.texture = kind == KindReceiver ? (const void*)bench.lightMap : (const void*)bench.texture;
    p.envTexture = bench.envTexture;
    // Only the additive and filtered kinds set a flag; the other kinds differ only in the filler
    // that Draw calls.
    p.polyFlags = kind == KindAdditive ? FaceAdditive : kind == KindFiltered ? FaceFiltered : 0;
    // Maps u and v from the range 0 to 2 onto texels 20 to 220, so u = 2 gives 20 + 200 * 2 / 2 =
    // 220. The span then crosses the disc, the stripe and the ring while staying inside the
    // 256-wide map.
    if (kind == KindReceiver)
        for (int i = 0; i < 4; i++) {
            // the receiver walks u, v as light-map texels
            p.vertices[i].u = 20.0f + 200.0f * p.vertices[i].u / 2.0f;
            p.vertices[i].v = 20.0f + 200.0f * p.vertices[i].v / 2.0f;
        }
    return p;
}

// Only lightScale is set, to 125; every other field is zero.
SpotLight benchLight = [] {
    SpotLight light = {};
    light.lightScale = 125.0f;
    return light;
}();

// Plain, additive and filtered all go to DrawTexturedPolygon and differ only by the polygon's
// flags.
void Draw(Kind kind, RasterPolygon* p)
{
    switch (kind) {
    case KindDual: DrawDualTexturedPolygon(p); break;
    case KindLit: DrawLitTexturedPolygon(p); break;
    case KindGouraud: DrawGouraudPolygon(p); break;
    case KindReceiver: DrawReceiverPolygon(p, &benchLight); break;
    default: DrawTexturedPolygon(p); break;
    }
}

void PixelsPerNanosecond(benchmark::State& state, int64_t pixels)
{
    // With kIsIterationInvariantRate the value is multiplied by the iterations and divided by the
    // seconds. Scaling pixels by 1e-9 therefore gives pixels per nanosecond. A span of 64 counts
    // 64 * 64 = 4096 pixels per iteration.
    state.counters["px/ns"] = benchmark::Counter((double)pixels * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

// args: kind, span, perspective, level
void Fillers(benchmark::State& state)
{
    SetUpOnce();
    UseFrame();
    const Kind kind = (Kind)state.range(0);
    const int span = (int)state.range(1);
    const bool perspective = state.range(2) != 0;
    const SimdLevel level = (SimdLevel)state.range(3);
    if (level > BestSimdLevel()) {
        state.SkipWithError("level not available");
        return;
    }
    // The level in force before is restored at the end, so the benchmarks that follow are
    // unaffected.
    const SimdLevel saved = simdLevel;
    SetSimdLevel(level);
    // Argument 2 sets the threshold to 0 when it is non-zero and to 1e9 otherwise.
    settings.perspectiveThreshold = perspective ? 0.0f : 1e9f;
    // the depth test passes everywhere (a receiver's biased test too)
    ClearFrame(0xFFFFFFFF);
    const RasterPolygon rectangle = Rectangle(span, kind);
    for (auto _ : state) {
        // Each iteration draws from a fresh copy, because the fillers take a non-const pointer;
        // the rectangle itself stays unchanged across iterations.
        RasterPolygon p = rectangle;
        Draw(kind, &p);
        benchmark::ClobberMemory();
    }
    PixelsPerNanosecond(state, (int64_t)span * Rows(span));
    state.SetLabel(std::string(kindNames[kind]) + (perspective ? " perspective " : " affine ") +
                   std::to_string(span) + " " + SimdLevelName(level));
    SetSimdLevel(saved);
}

// The reference: a plain 32-bit fill of the same spans.
void Fill(benchmark::State& state)
{
    SetUpOnce();
    const int span = (int)state.range(0);
    uint32_t value = 0x123456;
    for (auto _ : state) {
        // Row offset (top + r) * width + left covers the same pixels as the rectangle. The value
        // changes each iteration, so successive passes write new data.
        for (int r = 0; r < Rows(span); r++) FillDwords(bench.block + (top + r) * width + left, value, (size_t)span);
        benchmark::ClobberMemory();
        value++;
    }
    PixelsPerNanosecond(state, (int64_t)span * Rows(span));
    state.SetLabel("fill " + std::to_string(span));
}

void FillerArguments(benchmark::internal::Benchmark* b)
{
    // The argument order matches the range indices that Fillers reads: kind, span, perspective,
    // level. That gives 7 * 2 * 2 * 3 = 168 runs.
    for (int kind = KindPlain; kind <= KindReceiver; kind++)
        for (int perspective : {1, 0})
            for (int span : {64, 1000})
                for (int level : {SIMD_PLAIN, SIMD_SSE2, SIMD_AVX2}) b->Args({kind, span, perspective, level});
}

// The zoomer's fillers (ZoomerSpanKind) on the same rectangles, the texture
// walked as the zoomer walks a picture close up: under a texel a pixel.
void ZoomerFillers(benchmark::State& state)
{
    // Indexed by ZoomerSpanKind, so the names must follow that enum's order.
    static const char* const names[ZoomerSpanKinds] = {"zoomer phase", "zoomer filtered", "zoomer overlay",
                                                       "zoomer cloud", "zoomer sprite"};
    SetUpOnce();
    UseFrame();
    const ZoomerSpanKind kind = (ZoomerSpanKind)state.range(0);
    const int span = (int)state.range(1);
    const SimdLevel level = (SimdLevel)state.range(2);
    if (level > BestSimdLevel()) {
        state.SkipWithError("level not available");
        return;
    }
    const SimdLevel saved = simdLevel;
    SetSimdLevel(level);
    ClearFrame(0xFFFFFFFF);
    RasterPolygon rectangle = Rectangle(span, KindPlain);
    // Maps u and v from 0 to 2 onto 0.1 to 0.9; for example, 2 gives 0.1 + 2 * 0.4 = 0.9.
    for (int i = 0; i < 4; i++) {
        rectangle.vertices[i].u = 0.1f + rectangle.vertices[i].u * 0.4f;
        rectangle.vertices[i].v = 0.1f + rectangle.vertices[i].v * 0.4f;
    }
    // The overlay kind reads the 8-bit overlay, cloud and sprite read the 32-bit texture, and the
    // others read the picture.
    rectangle.texture = kind == ZoomerOverlay                          ? (const void*)bench.overlay
                        : kind == ZoomerCloud || kind == ZoomerSprite ? (const void*)bench.texture
                                                                      : (const void*)bench.picture;
    for (auto _ : state) {
        RasterPolygon p = rectangle;
        switch (kind) {
        case ZoomerPhase: DrawPhasePolygon(&p); break;
        case ZoomerFiltered: DrawFilteredPhasePolygon(&p); break;
        case ZoomerOverlay: DrawOverlayPolygon(&p); break;
        case ZoomerCloud: DrawCloudPolygon(&p, bench.block); break;
        default: DrawSpriteSpans(&p); break;
        }
        benchmark::ClobberMemory();
    }
    PixelsPerNanosecond(state, (int64_t)span * Rows(span));
    state.SetLabel(std::string(names[kind]) + " " + std::to_string(span) + " " + SimdLevelName(level));
    SetSimdLevel(saved);
}

void ZoomerFillerArguments(benchmark::internal::Benchmark* b)
{
    // Arguments are kind, span and level, each kind run at two spans and three levels.
    for (int kind = ZoomerPhase; kind < ZoomerSpanKinds; kind++)
        for (int span : {64, 1000})
            for (int level : {SIMD_PLAIN, SIMD_SSE2, SIMD_AVX2}) b->Args({kind, span, level});
}

BENCHMARK(Fill)->Arg(64)->Arg(1000);
BENCHMARK(Fillers)->Apply(FillerArguments);
BENCHMARK(ZoomerFillers)->Apply(ZoomerFillerArguments);

} // namespace
