// Each row converter over a whole 500 x 300 frame, in pixels per second,
// beside memcpy of the same frame, the limit to approach.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "video/convert.h"

namespace {

constexpr int width = 500, height = 300;

struct Frames {
    std::vector<uint32_t> source;
    std::vector<uint8_t> destination;
    Frames() : source((size_t)width * height), destination((size_t)width * height * 4)
    {
        std::mt19937 random(7);
        for (uint32_t& p : source)
            p = random();
    }
};

Frames& SharedFrames()
{
    static Frames frames;
    return frames;
}

const int bytesPerPixel[8] = { 2, 2, 2, 2, 3, 3, 4, 4 };
const char* const names[8] = { "Bgr555", "Rgb555", "Bgr565", "Rgb565", "Bgr888", "Rgb888", "Xbgr8888", "Xrgb8888" };

void ConvertFrame(benchmark::State& state, RowConverter convert, int bpp)
{
    Frames& f = SharedFrames();
    for (auto _ : state) {
        for (int y = 0; y < height; y++)
            convert(f.source.data() + (size_t)y * width, f.destination.data() + (size_t)y * width * bpp, width);
        benchmark::DoNotOptimize(f.destination.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * width * height);
    state.SetBytesProcessed(state.iterations() * width * height * 4);
}

void BM_Memcpy(benchmark::State& state)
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
BENCHMARK(BM_Memcpy);

int Register()
{
    for (int i = 0; i < 8; i++) {
        benchmark::RegisterBenchmark((std::string("BM_Convert/") + names[i]).c_str(), ConvertFrame,
                                     rowConverters[i], bytesPerPixel[i]);
        benchmark::RegisterBenchmark((std::string("BM_ConvertScalar/") + names[i]).c_str(), ConvertFrame,
                                     rowConvertersScalar[i], bytesPerPixel[i]);
    }
    return 0;
}
const int registered = Register();

}  // namespace
