// Polygon fillers per kind and mode, affine and perspective, on a 64 x 64 and
// a 200 x 200 right triangle, with the depth test passing and failing; beside
// them a plain 32-bit fill of the very same pixels (what FillDwords does), the
// speed to approach. Rates are pixels per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/demo.h"
#include "render/raster.h"
#include "render/rasterscan.h"

namespace {

constexpr int width = 500, height = 300;

enum Kind { KindPlain, KindAdditive, KindFiltered, KindDual, KindLit, KindGouraud };
const char* const kindNames[] = { "plain", "additive", "filtered", "dual", "lit", "gouraud" };

struct Bench {
    uint32_t* block = nullptr;
    uint32_t* texture = nullptr;
    uint32_t* envTexture = nullptr;
};
Bench bench;

void SetUpOnce()
{
    if (bench.block) return;
    bench.block = (uint32_t*)std::aligned_alloc(4096, depthPlaneOffset + width * height * 4);
    bench.texture = (uint32_t*)std::aligned_alloc(262144, 2 * 262144);
    bench.envTexture = (uint32_t*)std::aligned_alloc(262144, 2 * 262144);
    for (uint32_t i = 0; i < 2 * 65536; i++) {
        bench.texture[i] = i * 2654435761u;
        bench.envTexture[i] = (i * 40503u) & 0x7F7F7F;
    }
    frame.frameBuffer = bench.block;
    frame.frameWidth = width;
    frame.frameHeight = height;
    frame.frameStride = width * 4;
    reciprocalTable[0] = 0;
    for (int n = 1; n < 128; n++) reciprocalTable[n] = 1.0f / (float)n;
}

void ClearFrame(uint32_t depth)
{
    std::fill(bench.block, bench.block + width * height, 0u);
    std::fill(bench.block + depthPlaneOffset / 4, bench.block + depthPlaneOffset / 4 + width * height, depth);
}

Vertex Corner(double x, double y, float z, float u, float v)
{
    Vertex c = {};
    c.screenX = (float)(x * 65536.0);
    c.screenY = (float)y;
    c.pixelX = (int32_t)x;
    c.pixelY = (int32_t)std::ceil(y);
    c.viewPosition.z = z;
    c.u = u;
    c.v = v;
    c.secondU = v;
    c.secondV = u;
    c.red = 40 + 200 * u;
    c.green = 200 - 100 * v;
    c.blue = 90;
    return c;
}

// A right triangle with legs of `size` pixels, texture twice across, depth 10 to 30.
RasterPolygon Triangle(int size, Kind kind)
{
    RasterPolygon p = {};
    p.vertexCount = 3;
    const double x = 40.3, y = 20.6;
    p.vertices[0] = Corner(x, y, 10.0f, 0.0f, 0.0f);
    p.vertices[1] = Corner(x, y + size, 20.0f, 0.0f, 2.0f);
    p.vertices[2] = Corner(x + size, y + size, 30.0f, 2.0f, 2.0f);
    p.texture = bench.texture;
    p.envTexture = bench.envTexture;
    p.polyFlags = kind == KindAdditive ? FaceAdditive : kind == KindFiltered ? FaceFiltered : 0;
    return p;
}

void Draw(Kind kind, RasterPolygon* p)
{
    switch (kind) {
    case KindDual: DrawDualTexturedPolygon(p); break;
    case KindLit: DrawLitTexturedPolygon(p); break;
    case KindGouraud: DrawGouraudPolygon(p); break;
    default: DrawTexturedPolygon(p); break;
    }
}

// Pixels the triangle covers, as row spans (found by drawing it once).
struct SpanList {
    std::vector<int> row, first, count;
    int64_t pixels = 0;
};

SpanList CoveredSpans(int size)
{
    ClearFrame(0xFFFFFFFF);
    RasterPolygon p = Triangle(size, KindGouraud);
    DrawGouraudPolygon(&p);
    SpanList list;
    for (int y = 0; y < height; y++) {
        const uint32_t* depth = bench.block + depthPlaneOffset / 4 + y * width;
        int x = 0;
        while (x < width) {
            if (depth[x] == 0xFFFFFFFF) { x++; continue; }
            const int start = x;
            while (x < width && depth[x] != 0xFFFFFFFF) x++;
            list.row.push_back(y);
            list.first.push_back(start);
            list.count.push_back(x - start);
            list.pixels += x - start;
        }
    }
    return list;
}

// The polygon fillers. args: kind, size, perspective, depth passing, SSE2 loops.
void Fillers(benchmark::State& state)
{
    SetUpOnce();
    const Kind kind = (Kind)state.range(0);
    const int size = (int)state.range(1);
    const bool perspective = state.range(2) != 0;
    const bool passing = state.range(3) != 0;
    SetSimdLevel(state.range(4) ? BestSimdLevel() : SIMD_PLAIN);
    settings.perspectiveThreshold = perspective ? 0.0f : 1e9f;
    const int64_t pixels = CoveredSpans(size).pixels;
    // passing: the same depths again pass (equal overwrites); failing: everything nearer
    ClearFrame(passing ? 0xFFFFFFFF : 0);
    const RasterPolygon triangle = Triangle(size, kind);
    for (auto _ : state) {
        RasterPolygon p = triangle;
        Draw(kind, &p);
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] = benchmark::Counter((double)pixels, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(std::string(kindNames[kind]) + (perspective ? " perspective" : " affine")
                   + (passing ? " pass" : " fail") + (state.range(4) ? "" : " plain-loops"));
    SetSimdLevel(BestSimdLevel());
}

// The reference: a plain 32-bit fill of the same spans.
void Fill(benchmark::State& state)
{
    SetUpOnce();
    const SpanList spans = CoveredSpans((int)state.range(0));
    uint32_t value = 0x123456;
    for (auto _ : state) {
        for (size_t i = 0; i < spans.row.size(); i++) {
            uint32_t* out = bench.block + spans.row[i] * width + spans.first[i];
            for (int n = 0; n < spans.count[i]; n++) out[n] = value;
        }
        benchmark::ClobberMemory();
        value++;
    }
    state.counters["pixels/s"] = benchmark::Counter((double)spans.pixels, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel("fill");
}

void FillerArguments(benchmark::internal::Benchmark* b)
{
    for (int size : { 64, 200 })
        for (int kind = KindPlain; kind <= KindGouraud; kind++)
            for (int perspective : { 0, 1 })
                for (int passing : { 1, 0 }) b->Args({ kind, size, perspective, passing, 1 });
    // the plain loops beside the SSE2 ones for the main mode
    for (int size : { 64, 200 })
        for (int perspective : { 0, 1 }) b->Args({ KindPlain, size, perspective, 1, 0 });
}

BENCHMARK(Fill)->Arg(64)->Arg(200);
BENCHMARK(Fillers)->Apply(FillerArguments);

} // namespace
