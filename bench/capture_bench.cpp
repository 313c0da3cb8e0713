// Capture speed: the work that capture adds to each frame (copy into the
// queue, sharp-pixel scaling, conversion, encoding, sound) as a multiple of
// real time at 60 fps ("x_realtime"), through the same queue and writer
// thread as `quellbrook --capture`. Each iteration writes two seconds of a
// moving picture to a file, the encoders' final flush included.
// "x_realtime_per_cpu" divides by the process's CPU time over all threads
// instead of wall time: the figure that holds on a busy machine; "bytes" is
// the file's size. The show's own rendering comes on top; `quellbrook
// --capture` prints the whole figure.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/capture.h"
#include "core/frame.h"
#include "core/log.h"
#include "platform/videofile.h"

namespace {

constexpr int fps = 60, seconds = 2;

// Smooth shading, sharp-edged tiles and a moving band: some of everything
// the show draws, different in every frame.
std::vector<uint32_t> Picture(int width, int height, int frame)
{
    std::vector<uint32_t> p((size_t)width * height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const int u = x + frame * 3, v = y + frame;
            uint32_t r = (uint32_t)(128 + 100 * std::sin(u * 0.03)) & 255;
            uint32_t g = (uint32_t)(v * 255 / (height + 100)) & 255;
            uint32_t b = ((u / 25 + v / 25) & 1) ? 200 : 40;
            if (std::abs(x - (frame * 7) % width) < 20)
                r = g = b = 250;
            p[(size_t)y * width + x] = r << 16 | g << 8 | b;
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
    const std::vector<uint32_t> p = Picture(500, 300, 0);
    for (auto _ : state) {
        CaptureScale(&c, p.data(), 500, 300, 2000);
        benchmark::DoNotOptimize(c.picture.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(1.0 / fps, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CaptureScale);

// Arguments: frame width, height, scale, lossless, preset (index into presets).
const char* const presets[] = { "ultrafast", "superfast", "veryfast", "faster", "medium" };

void BM_CaptureWrite(benchmark::State& state)
{
    const int width = (int)state.range(0), height = (int)state.range(1), scale = (int)state.range(2);
    const int lossless = (int)state.range(3);
    const char* preset = presets[state.range(4)];
    std::vector<std::vector<uint32_t>> pictures;
    for (int i = 0; i < 30; i++)
        pictures.push_back(Picture(width, height, i));
    const std::string path = "/tmp/qb_capture_bench_" + std::to_string(getpid()) + ".mkv";
    InitLog();
    logState.mirrorToStderr = 0;
    CaptureState& c = capture;
    frame.frameWidth = width;
    frame.frameHeight = height;
    frame.frameStride = width * 4;
    double bytes = 0.0;
    const double cpuStart = ProcessCpuSeconds();
    for (auto _ : state) {
        c = CaptureState{};
        c.active = 1;
        c.path = path.c_str();
        c.framesPerSecond = fps;
        c.scale = scale;
        c.lossless = lossless;
        c.crf = -1;
        c.preset = lossless ? nullptr : preset;
        c.quiet = 1;
        char error[256];
        if (!CaptureOpen(error, sizeof error)) {
            state.SkipWithError(error);
            break;
        }
        for (int k = 0; k < fps * seconds; k++) {
            frame.frameBuffer = pictures[(size_t)k % pictures.size()].data();
            CaptureFrame();
        }
        if (CaptureClose() != 0) {
            state.SkipWithError("writing failed");
            break;
        }
        struct stat info {};
        if (stat(path.c_str(), &info) == 0)
            bytes = (double)info.st_size;
    }
    frame.frameBuffer = nullptr;
    const double cpu = ProcessCpuSeconds() - cpuStart;
    std::remove(path.c_str());
    char label[96];
    snprintf(label, sizeof label, "%s + FLAC, %d x %d", lossless ? "FFV1" : preset, width * scale, height * scale);
    state.SetLabel(label);
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["x_realtime_per_cpu"] = cpu > 0 ? (double)seconds * (double)state.iterations() / cpu : 0.0;
    state.counters["bytes"] = bytes;
}
BENCHMARK(BM_CaptureWrite)
    ->Args({ 500, 300, 2, 1, 0 })
    ->Args({ 500, 300, 2, 0, 0 })
    ->Args({ 500, 300, 2, 0, 1 })
    ->Args({ 500, 300, 2, 0, 2 })
    ->Args({ 500, 300, 2, 0, 4 })
    ->Args({ 1920, 1080, 1, 1, 0 })
    ->Args({ 1920, 1080, 1, 0, 2 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
