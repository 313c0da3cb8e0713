// Each row converter over a whole frame (500 x 300 and 1920 x 1080) at every
// vector level, in pixels per second, beside memcpy of the same frame, the
// limit to approach; and the capture's YUV 4:2:0 conversion the same way.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/simd_levels.h"
#include "video/convert.h"
#include "video/yuv.h"

namespace {

// One 1920 x 1080 source and a 4-bytes-per-pixel destination. That is large enough for every
// converter's rows and for the three YUV planes. The 500 x 300 runs use only the front of both.
struct Frames {
    std::vector<uint32_t> source;
    std::vector<uint8_t> destination;
    Frames() : source((size_t)1920 * 1080), destination((size_t)1920 * 1080 * 4)
    {
        // A fixed seed, so every run converts the same pixels.
        std::mt19937 random(7);
        for (uint32_t& p : source)
            p = random();
    }
};

// A function-local static, built on the first call and shared by every benchmark here.
Frames& SharedFrames()
{
    static Frames frames;
    return frames;
}

// bytesPerPixel and names are indexed in step with rowConverters. Index i picks the converter, its
// output width and its name.
const int bytesPerPixel[8] = { 2, 2, 2, 2, 3, 3, 4, 4 };
const char* const names[8] = { "Bgr555", "Rgb555", "Bgr565", "Rgb565", "Bgr888", "Rgb888", "Xbgr8888", "Xrgb8888" };

void ConvertFrame(benchmark::State& state, int index, SimdLevel level, int width, int height)
{
    Frames& f = SharedFrames();
    UseSimdLevel use(level);
    const RowConverter convert = rowConverters[index];
    const int bpp = bytesPerPixel[index];
    for (auto _ : state) {
        // One row per call. The source stride is width pixels and the destination stride is width
        // × bpp bytes. For example, Bgr888 at 500 wide puts row y at byte y × 1500.
        for (int y = 0; y < height; y++)
            convert(f.source.data() + (size_t)y * width, f.destination.data() + (size_t)y * width * bpp, width);
        benchmark::DoNotOptimize(f.destination.data());
        benchmark::ClobberMemory();
    }
    // Bytes are counted as 4 per source pixel whatever the output format, so the figure compares
    // directly with Memcpy's.
    state.SetItemsProcessed(state.iterations() * width * height);
    state.SetBytesProcessed(state.iterations() * width * height * 4);
}

void Memcpy(benchmark::State& state, int width, int height)
{
    Frames& f = SharedFrames();
    for (auto _ : state) {
        for (int y = 0; y < height; y++)
            memcpy(f.destination.data() + (size_t)y * width * 4, f.source.data() + (size_t)y * width, width * 4);
        benchmark::DoNotOptimize(f.destination.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * width * height);
    state.SetBytesProcessed(state.iterations() * width * height * 4);
}

void Yuv(benchmark::State& state, SimdLevel level, int width, int height)
{
    Frames& f = SharedFrames();
    UseSimdLevel use(level);
    // For 500 x 300: Y takes bytes 0 to 149999, U starts at 150000 and V at 187500. Each chroma
    // plane is 250 x 150 = 37500 bytes, so all three fit in the destination.
    uint8_t* const planes[3] = {f.destination.data(), f.destination.data() + (size_t)width * height,
                                f.destination.data() + (size_t)width * height * 5 / 4};
    const int pitches[3] = {width, width / 2, width / 2};
    for (auto _ : state) {
        ConvertToYuv420(f.source.data(), width, height, width * 4, planes, pitches);
        benchmark::DoNotOptimize(f.destination.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}

// Registers every size, format and level combination under names like BM_Convert/Rgb565/500x300/
// followed by the level name.
int Register()
{
    const struct { const char* name; int width, height; } sizes[] = {{"500x300", 500, 300}, {"1920x1080", 1920, 1080}};
    for (const auto& s : sizes) {
        benchmark::RegisterBenchmark((std::string("BM_Memcpy/") + s.name).c_str(), Memcpy, s.width, s.height);
        for (int i = 0; i < 8; i++)
            for (SimdLevel level : SimdLevels())
                benchmark::RegisterBenchmark(
                    (std::string("BM_Convert/") + names[i] + "/" + s.name + "/" + SimdLevelName(level)).c_str(),
                    ConvertFrame, i, level, s.width, s.height);
        for (SimdLevel level : SimdLevels())
            benchmark::RegisterBenchmark((std::string("BM_Yuv420/") + s.name + "/" + SimdLevelName(level)).c_str(),
                                         Yuv, level, s.width, s.height);
    }
    return 0;
}
// Runs Register during static initialisation, before the benchmark library lists its benchmarks.
const int registered = Register();

}  // namespace
