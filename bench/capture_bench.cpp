// Capture speed: the work that capture adds to each frame (sharp-pixel
// scaling, encoding, sound) at 60 fps and scale 2, as a multiple of real
// time ("x_realtime"). Each iteration writes two seconds of a moving picture
// to a file, the encoders' final flush included. "x_realtime_per_cpu" divides
// by the process's CPU time over all threads instead of wall time: the figure
// that holds on a busy machine. The show's own rendering comes on top;
// `quellbrook --capture` prints the whole figure.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "app/capture.h"
#include "platform/videofile.h"

namespace {

constexpr int fps = 60, seconds = 2, samplesPerFrame = 44100 / fps;

// Smooth shading, sharp-edged tiles and a moving band: some of everything
// the show draws, different in every frame.
std::vector<uint32_t> Picture(int frame)
{
    std::vector<uint32_t> p(500 * 300);
    for (int y = 0; y < 300; y++)
        for (int x = 0; x < 500; x++) {
            const int u = x + frame * 3, v = y + frame;
            uint32_t r = (uint32_t)(128 + 100 * std::sin(u * 0.03)) & 255;
            uint32_t g = (uint32_t)(v * 255 / 400) & 255;
            uint32_t b = ((u / 25 + v / 25) & 1) ? 200 : 40;
            if (std::abs(x - (frame * 7) % 500) < 20)
                r = g = b = 250;
            p[(size_t)y * 500 + x] = r << 16 | g << 8 | b;
        }
    return p;
}

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_CaptureScale(benchmark::State& state)
{
    CaptureState c{};
    c.scale = 2;
    CaptureLayout(&c, 500, 300);
    const std::vector<uint32_t> p = Picture(0);
    for (auto _ : state) {
        CaptureScale(&c, p.data(), 500, 300, 2000);
        benchmark::DoNotOptimize(c.picture.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(1.0 / fps, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CaptureScale);

void BM_CaptureWrite(benchmark::State& state)
{
    const int lossless = (int)state.range(0);
    std::vector<std::vector<uint32_t>> pictures;
    for (int i = 0; i < 30; i++)
        pictures.push_back(Picture(i));
    std::vector<int16_t> sound(samplesPerFrame * 2);
    for (int i = 0; i < samplesPerFrame; i++)
        sound[(size_t)i * 2] = sound[(size_t)i * 2 + 1] = (int16_t)(8000 * std::sin(i * 0.0627));
    const std::string path = "/tmp/qb_capture_bench_" + std::to_string(getpid()) + ".mkv";
    CaptureState c{};
    c.scale = 2;
    CaptureLayout(&c, 500, 300);
    VideoFileOptions options{ c.outWidth, c.outHeight, fps, lossless, -1, 44100 };
    char error[256];
    const double cpuStart = ProcessCpuSeconds();
    for (auto _ : state) {
        VideoFile* file = VideoFileOpen(path.c_str(), &options, error, sizeof error);
        if (!file) {
            state.SkipWithError(error);
            break;
        }
        for (int k = 0; k < fps * seconds; k++) {
            const std::vector<uint32_t>& p = pictures[(size_t)k % pictures.size()];
            CaptureScale(&c, p.data(), 500, 300, 2000);
            VideoFileWriteFrame(file, c.picture.data(), c.outWidth * 4);
            VideoFileWriteSound(file, sound.data(), samplesPerFrame);
        }
        VideoFileClose(file, error, sizeof error);
    }
    const double cpu = ProcessCpuSeconds() - cpuStart;
    std::remove(path.c_str());
    state.SetLabel(lossless ? "FFV1 + FLAC, 1000 x 600" : "H.264 + FLAC, 1000 x 600");
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["x_realtime_per_cpu"] = cpu > 0 ? (double)seconds * (double)state.iterations() / cpu : 0.0;
}
BENCHMARK(BM_CaptureWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
