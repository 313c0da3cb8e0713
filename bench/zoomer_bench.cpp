// The zoomer part per frame (pictures filtered under the overlay, clouds, blur
// and crossfade; and the sky box alone after frame 1464) and a credits wipe
// frame, each beside a plain copy of the frame for scale.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/demo.h"
#include "core/log.h"
#include "effects/cube.h"
#include "parts/credits.h"
#include "parts/zoomer.h"
#include "render/raster.h"
#include "scene/scn.h"
#include "scene/scnwrite.h"
#include "tests/effects_fixture.h"

namespace {

// Linear maps from frame pixel positions to object x and y. ViewY's factor is negative, so a
// larger py gives a smaller y.
float ViewX(double px) { return (float)((px - 242.0) / (500.0 * 9.32e-7)); }
float ViewY(double py) { return (float)((py - 121.5) / (300.0 * -1.5833333333333333e-6)); }

// A quad over the pixel rectangle, made of two faces that share the diagonal from vertex 0 to
// vertex 2. Texture coordinates run from 0 to 1, with v = 1 on the y0 edge.
ScnObject Picture(const char* name, uint32_t id, double x0, double y0, double x1, double y1, uint16_t material)
{
    ScnObject o;
    o.name = name;
    o.id = id;
    o.vertices = {{{ViewX(x0), ViewY(y0), 0}, 0, 1}, {{ViewX(x0), ViewY(y1), 0}, 0, 0},
                  {{ViewX(x1), ViewY(y1), 0}, 1, 0}, {{ViewX(x1), ViewY(y0), 0}, 1, 1}};
    o.faces = {{0, 1, 2, material, 0}, {0, 2, 3, material, 0}};
    return o;
}

// Built once, through Bench(). ready becomes true only after every step succeeds; otherwise the
// zoomer benchmarks skip.
struct ZoomerBench {
    TestFrame testFrame;
    bool ready = false;
    ZoomerBench()
    {
        // Switches off the log's copy on standard error.
        logState.mirrorToStderr = 0;
        ApplyDefaultSettings();
        for (int i = 1; i < 128; i++) reciprocalTable[i] = 1.0f / (float)i;
        ScnScene s;
        s.lastFrame = 2000;
        s.textureMaps = {{"phaze00.jpg"}, {"phaze01.jpg"}};
        ScnMaterial overlaid, back, cloud;
        overlaid.name = "front";
        overlaid.materialFlags = MaterialMapOne;
        overlaid.maps = {{MapEntryOne, 0, 100}};
        back.name = "back";
        back.materialFlags = MaterialMapOne;
        back.maps = {{MapEntryOne, 1, 100}};
        cloud.name = "CLOUD";
        s.materials = {overlaid, back, cloud};
        // A box inset in the frame with the overlaid material, then a full-frame back picture and
        // a full-frame sky with the CLOUD material.
        s.objects = {Picture("box", 1, 60.5, 30.5, 440.5, 270.5, 0), Picture("back", 2, 0.5, 0.5, 499.5, 299.5, 1),
                     Picture("sky", 3, 0.5, 0.5, 499.5, 299.5, 2)};
        // Each of the three objects gets a node with a unit scale key at frame 0.
        for (uint32_t id = 1; id <= 3; ++id)
            s.nodes.push_back({NodeObject, id, {ScnVectorTrack(TrackScale, {{0, {1, 1, 1}}})}});
        s.cameras = {{"camera", 0, 10, noParent, 11, noParent}};
        s.nodes.push_back({NodeCamera, 10, {ScnVectorTrack(TrackPosition, {{0, {0, 0, -100}}}),
                                            ScnFloatTrack(TrackFov, {{0, 60.0f}})}});
        s.nodes.push_back({NodeCameraTarget, 11, {ScnVectorTrack(TrackPosition, {{0, {30, 10, 100}}})}});
        AddEffectTrack(s, "blur", 50, {{0, 0.0f}});
        AddEffectTrack(s, "crossfade", 51, {{0, 0.5f}});
        // The scene is written to SCN bytes and parsed back into zoomerScene. An empty write, or a
        // parse result other than 1, returns early and leaves ready false.
        const std::vector<uint8_t> bytes = WriteSCN(s);
        if (bytes.empty() || ParseSCN(bytes.data(), (uint32_t)bytes.size(), "data\\zoomer.scn", &zoomerScene) != 1)
            return;
        PrepareZoomerScene(&zoomerScene);
        // Texture images are filled after PrepareZoomerScene; the overlay maps are set to 150
        // throughout.
        for (uint32_t i = 0; i < zoomerSlotTexels; ++i) {
            zoomerScene.textureMaps[0].image[i] = i * 2654435761u;
            zoomerScene.textureMaps[1].image[i] = i * 40503u;
        }
        std::memset(zoomer.overlayMaps, 150, (size_t)overlayMapCount * overlayMapBytes);
        SetUpCubeSet(&zoomerCube, "cube512", 512);
        ready = true;
    }
};

ZoomerBench& Bench()
{
    static ZoomerBench bench;
    return bench;
}

void BM_CopyFrame(benchmark::State& state)
{
    // Bench() runs first, so the shared set-up is done before frame.frameBuffer is used.
    Bench();
    // 150000 dwords is one 500 x 300 frame.
    std::vector<uint32_t> source(150000, 0x00808080);
    for (auto _ : state) {
        CopyDwords(source.data(), frame.frameBuffer, 150000);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyFrame);

void BM_ZoomerFrameBelow300(benchmark::State& state)
{
    if (!Bench().ready) {
        state.SkipWithError("zoomer scene not prepared");
        return;
    }
    float f = 100.0f;
    for (auto _ : state) {
        RenderZoomer(f);
        // Runs frames 100 to 290 in steps of 1, then starts again at 100.
        f = f < 290.0f ? f + 1.0f : 100.0f;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ZoomerFrameBelow300);

void BM_ZoomerCubeFrame(benchmark::State& state)
{
    if (!Bench().ready) {
        state.SkipWithError("zoomer scene not prepared");
        return;
    }
    for (auto _ : state) {
        // Frame 1500 lies past 1464, the sky box alone.
        RenderZoomer(1500.0f);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ZoomerCubeFrame);

void BM_CreditsWipeFrame(benchmark::State& state)
{
    Bench();
    static bool loaded = false;
    // Credits are loaded once per process, and each image is filled with the pattern p * (i + 3).
    if (!loaded) {
        LoadCredits();
        for (int i = 0; i < creditsImageCount; ++i)
            for (int p = 0; p < creditsWidth * creditsHeight; ++p) credits.creditsImages[i][p] = (uint32_t)(p * (i + 3));
        loaded = true;
    }
    float f = 1000.0f;
    for (auto _ : state) {
        DrawCredits(frame.frameBuffer, f);
        // Advances 7 frames per call from 1000, and goes back to 1000 once the frame reaches 1990
        // or more.
        f = f < 1990.0f ? f + 7.0f : 1000.0f;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CreditsWipeFrame);

}  // namespace
