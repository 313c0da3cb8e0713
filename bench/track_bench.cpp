// Track evaluation as the scene update uses it (frames advancing in tenths),
// against restarting the key search each time, and decoding a texture map.
#include <benchmark/benchmark.h>
#include <vector>
#include "anim/track.h"
#include "resources/jpeg.h"
#include "scene/tangents.h"
#include "tests/jpeg_fixture.h"

namespace {

// The keys are 10 frames apart, so 200 keys cover frames 0 to 1990. The axes vary with i % 3 and i
// % 5, and the angles run from 0.3 to 0.9. The keys are prepared once, outside any timed loop.
std::vector<RotationKey> RotationKeysForBench(int count)
{
    std::vector<RotationKey> keys(count);
    for (int i = 0; i < count; i++) {
        keys[i] = {};
        keys[i].frame = (uint32_t)(i * 10);
        keys[i].axis = {(float)(i % 3), 1, (float)(i % 5)};
        keys[i].angle = 0.3f + 0.1f * (float)(i % 7);
    }
    MakeRotationKeys(keys.data(), (uint32_t)count, false);
    return keys;
}

void BM_RotationAdvancing(benchmark::State& state)
{
    std::vector<RotationKey> keys = RotationKeysForBench(200);
    Track t = {};
    t.keyCount = (uint32_t)keys.size();
    t.keys = keys.data();
    float f = 0;
    Quat out = {1, 0, 0, 0};
    for (auto _ : state) {
        EvaluateRotationTrack(&t, out, f);
        benchmark::DoNotOptimize(out);
        // Advances a tenth of a frame per call and wraps to 0 after 1990, the last key's frame.
        f += 0.1f;
        if (f > 1990) f = 0;
    }
}
BENCHMARK(BM_RotationAdvancing);

void BM_FloatAdvancingVersusRestart(benchmark::State& state)
{
    std::vector<FloatKey> keys(200);
    for (int i = 0; i < 200; i++) {
        keys[i] = {};
        keys[i].frame = (uint32_t)(i * 10);
        keys[i].value = (float)(i % 13);
    }
    MakeFloatTangents(keys.data(), 200, false);
    Track t = {};
    t.keyCount = 200;
    t.keys = keys.data();
    const bool restart = state.range(0) != 0;
    float f = 0, out = 0;
    for (auto _ : state) {
        // With argument 1, lastKey is reset before each call, so the search starts from the first
        // key. With 0, it keeps the key found by the previous call, only a tenth of a frame
        // earlier.
        if (restart) t.lastKey = 0;
        EvaluateFloatTrack(&t, out, f);
        benchmark::DoNotOptimize(out);
        f += 0.1f;
        if (f > 1990) f = 0;
    }
}
BENCHMARK(BM_FloatAdvancingVersusRestart)->Arg(0)->Arg(1);

void BM_DecodeTextureMap(benchmark::State& state)
{
    // The picture is encoded once, so only the decode is timed.
    const std::vector<uint8_t> jpeg = EncodeJpeg(NoisePixels(256, 256), 256, 256, 3, 85);
    std::vector<Texel> room(256 * 256);
    for (auto _ : state) {
        DecodeJpeg(jpeg.data(), (uint32_t)jpeg.size(), "bench.jpg", room.data(), 256, 256);
        benchmark::DoNotOptimize(room.data());
    }
}
BENCHMARK(BM_DecodeTextureMap);

}  // namespace
