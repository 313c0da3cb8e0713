// Full-frame effects per frame (fade, blur, each sky-box variant), each beside
// a plain copy of the frame in the same run for scale; the passes with vector
// twins also at 1920 x 1080 at every vector level (the last argument: 0 plain,
// 1 SSE2, 2 AVX2).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "app/demo.h"
#include "core/math.h"
#include "effects/crossfade.h"
#include "effects/cube.h"
#include "effects/fadeblur.h"
#include "parts/credits.h"
#include "scene/scene.h"
#include "tests/effects_fixture.h"
#include "tests/simd_levels.h"

namespace {

// Shared fixture: the test frame filled with seeded random pixels, a copy target, scratch for the
// blur, and random cube-face textures at 256 and 512.
struct EffectsBench {
    TestFrame testFrame;
    std::vector<uint32_t> copy;
    std::vector<uint16_t> scratch;
    std::vector<Texel> pictures256, pictures512;
    EffectsBench() : copy(500 * 300), scratch(500 * 12)
    {
        std::mt19937 rng(5);
        // Writes 500 x 300 pixels, so it relies on frame.frameBuffer holding at least that many.
        for (int i = 0; i < 500 * 300; i++) frame.frameBuffer[i] = rng();
        // Six faces of size × size texels each, plus size + 1 more, at both sizes.
        pictures256.resize(256 * 256 * 6 + 257);
        pictures512.resize(512 * 512 * 6 + 513);
        for (auto& t : pictures256) t = rng();
        for (auto& t : pictures512) t = rng();
        SetTestProjection(90.0f);
    }
    // Resets the set each time. The 512 textures are chosen only when size is exactly 512; any
    // other size gets the 256 ones.
    void Cube(CubeSet& set, int size, bool filtered)
    {
        set = CubeSet{};
        set.cubeEnabled = 1;
        set.cubeFiltered = filtered;
        PlaceCubeFaces(&set, size == 512 ? pictures512.data() : pictures256.data(), size);
    }
};

// A function-local static, built on first use and shared by FrameCopy, Fade, Blur and CubeDraw.
EffectsBench& Fixture()
{
    static EffectsBench bench;
    return bench;
}

// The plain copy of the 500 x 300 frame that the other figures are read against.
void FrameCopy(benchmark::State& state)
{
    EffectsBench& b = Fixture();
    for (auto _ : state) {
        CopyDwords(frame.frameBuffer, b.copy.data(), 500 * 300);
        benchmark::DoNotOptimize(b.copy.data());
    }
}
BENCHMARK(FrameCopy);

void Fade(benchmark::State& state)
{
    // Called only so the frame exists and is filled before timing.
    Fixture();
    for (auto _ : state) {
        FadePixels(frame.frameBuffer, 500 * 300, 200);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Fade);

void Blur(benchmark::State& state)
{
    EffectsBench& b = Fixture();
    for (auto _ : state) {
        BlurPlane(frame.frameBuffer, 500, 300, (int)state.range(0), b.scratch.data());
        benchmark::ClobberMemory();
    }
}
// Two runs, passing 0 and 19 as BlurPlane's fourth argument.
BENCHMARK(Blur)->Arg(0)->Arg(19);

// Two 1920 x 1080 pictures and a wipe mask row.
struct LargeFrames {
    std::vector<uint32_t> a, b, mask;
    LargeFrames() : a((size_t)1920 * 1080), b(a.size()), mask(1920)
    {
        for (size_t i = 0; i < a.size(); i++) {
            a[i] = (uint32_t)(i * 2654435761u);
            b[i] = (uint32_t)(i * 40503u + 17u);
        }
        // Each mask entry repeats one byte three times. Worked example: i = 960 gives 960 × 255 /
        // 1920 = 127, so 0x7F7F7F.
        for (size_t i = 0; i < mask.size(); i++) mask[i] = (uint32_t)(i * 255 / 1920) * 0x010101u;
    }
};

LargeFrames& Large()
{
    static LargeFrames frames;
    return frames;
}

// One run per available vector level, with the level as the only argument.
void LevelArgs(benchmark::internal::Benchmark* b)
{
    for (SimdLevel level : SimdLevels()) b->Arg(level);
}

// The blur at 1920 x 1080 with its reach scaled by 3.6, one band.
void WideBlur1080(benchmark::State& state)
{
    UseSimdLevel use((SimdLevel)state.range(0));
    const int w = 1920, h = 1080;
    // The reach and its scratch size are computed once, outside the timed loop.
    const BlurReach reach = BlurReachFor(3.6);
    LargeFrames& f = Large();
    std::vector<uint16_t> scratch(WideBlurScratchWords(w, reach));
    for (auto _ : state) {
        // The whole frame as one band, rows 0 to h, with the same reach passed for both of its
        // reach arguments.
        WideBlurRows(f.a.data(), f.b.data(), w, h, 10, reach, reach, 0, h, scratch.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(WideBlur1080)->Apply(LevelArgs)->Unit(benchmark::kMillisecond);

void Fade1080(benchmark::State& state)
{
    UseSimdLevel use((SimdLevel)state.range(0));
    LargeFrames& f = Large();
    for (auto _ : state) {
        FadePixels(f.a.data(), f.a.size(), 200);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Fade1080)->Apply(LevelArgs)->Unit(benchmark::kMicrosecond);

void Crossfade1080(benchmark::State& state)
{
    UseSimdLevel use((SimdLevel)state.range(0));
    LargeFrames& f = Large();
    for (auto _ : state) {
        CrossfadePixels(f.a.data(), f.b.data(), f.a.size(), 100);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Crossfade1080)->Apply(LevelArgs)->Unit(benchmark::kMicrosecond);

// The credits' wipe over a 1920 x 1080 picture, row by row as it is drawn.
void Wipe1080(benchmark::State& state)
{
    UseSimdLevel use((SimdLevel)state.range(0));
    LargeFrames& f = Large();
    std::vector<uint32_t> out(f.a.size());
    for (auto _ : state) {
        // The row steps by 1920 pixels, so each call handles one row, and every row reuses the
        // same mask row.
        for (size_t row = 0; row < out.size(); row += 1920)
            WipePixels(out.data() + row, f.a.data() + row, f.b.data() + row, f.mask.data(), 1920);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Wipe1080)->Apply(LevelArgs)->Unit(benchmark::kMicrosecond);

// Arguments: picture size, filtered, vector level.
void CubeDraw(benchmark::State& state)
{
    // The vector level is the third argument, index 2, as CubeArgs registers it.
    UseSimdLevel use((SimdLevel)state.range(2));
    EffectsBench& b = Fixture();
    CubeSet set;
    b.Cube(set, (int)state.range(0), state.range(1) != 0);
    Matrix34 view;
    MatrixIdentity(view);
    // A fixed view, the same in every iteration, so only the draw is timed.
    MatrixRotateY(view, view, 0.6f);
    MatrixRotateX(view, view, 0.3f);
    for (auto _ : state) {
        DrawCubeSet(view, &set, frame.frameBuffer);
        benchmark::ClobberMemory();
    }
}
// Registers two sizes × filtered off/on × each level. With three levels that gives 12 runs.
void CubeArgs(benchmark::internal::Benchmark* b)
{
    for (int size : {256, 512})
        for (int filtered : {0, 1})
            for (SimdLevel level : SimdLevels()) b->Args({size, filtered, level});
}
BENCHMARK(CubeDraw)->Apply(CubeArgs);

}  // namespace
