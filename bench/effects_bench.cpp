// Full-frame effects per frame (fade, blur, each sky-box variant), each beside
// a plain copy of the frame in the same run for scale.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "app/demo.h"
#include "core/math.h"
#include "effects/cube.h"
#include "effects/fadeblur.h"
#include "scene/scene.h"
#include "tests/effects_fixture.h"

namespace {

struct EffectsBench {
    TestFrame testFrame;
    std::vector<uint32_t> copy;
    std::vector<uint16_t> scratch;
    std::vector<Texel> pictures256, pictures512;
    EffectsBench() : copy(500 * 300), scratch(500 * 12)
    {
        std::mt19937 rng(5);
        for (int i = 0; i < 500 * 300; i++) frame.frameBuffer[i] = rng();
        pictures256.resize(256 * 256 * 6 + 257);
        pictures512.resize(512 * 512 * 6 + 513);
        for (auto& t : pictures256) t = rng();
        for (auto& t : pictures512) t = rng();
        SetTestProjection(90.0f);
    }
    void Cube(CubeSet& set, int size, bool filtered)
    {
        set = CubeSet{};
        set.cubeEnabled = 1;
        set.cubeFiltered = filtered;
        PlaceCubeFaces(&set, size == 512 ? pictures512.data() : pictures256.data(), size);
    }
};

EffectsBench& Fixture()
{
    static EffectsBench bench;
    return bench;
}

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
BENCHMARK(Blur)->Arg(0)->Arg(19);

// The blur at 1920 x 1080 with its reach scaled by 3.6, one band, packed or plain.
void WideBlur1080(benchmark::State& state)
{
    const int w = 1920, h = 1080;
    const BlurReach reach = BlurReachFor(3.6);
    std::vector<uint32_t> source((size_t)w * h), out((size_t)w * h);
    for (size_t i = 0; i < source.size(); i++) source[i] = (uint32_t)(i * 2654435761u);
    std::vector<uint16_t> scratch(WideBlurScratchWords(w, reach));
    for (auto _ : state) {
        if (state.range(0)) WideBlurRows(source.data(), out.data(), w, h, 10, reach, reach, 0, h, scratch.data());
        else WideBlurRowsScalar(source.data(), out.data(), w, h, 10, reach, reach, 0, h, scratch.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(WideBlur1080)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void CubeDraw(benchmark::State& state)
{
    EffectsBench& b = Fixture();
    CubeSet set;
    b.Cube(set, (int)state.range(0), state.range(1) != 0);
    Matrix34 view;
    MatrixIdentity(view);
    MatrixRotateY(view, view, 0.6f);
    MatrixRotateX(view, view, 0.3f);
    for (auto _ : state) {
        DrawCubeSet(view, &set, frame.frameBuffer);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(CubeDraw)->Args({256, 0})->Args({256, 1})->Args({512, 0})->Args({512, 1});

}  // namespace
