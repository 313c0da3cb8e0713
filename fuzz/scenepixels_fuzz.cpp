// Arbitrary bytes as a scene, prepared and drawn: three frames through the
// real pass order of each 3D part (animation, transform, clipping, the
// rasterizers, shadows, blobs, flares, fades) into a small frame between
// inaccessible pages. Words between and after the two planes hold a canary;
// a frame that changes one aborts.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "anim/update.h"
#include "app/demo.h"
#include "core/log.h"
#include "effects/blob.h"
#include "effects/cube.h"
#include "effects/flare.h"
#include "fuzz/pool.h"
#include "parts/compose.h"
#include "parts/precalc.h"
#include "render/raster.h"
#include "scene/scn.h"

namespace {

constexpr uint32_t canary = 0xA5C3E187u;
constexpr int fuzzWidth = 160, fuzzHeight = 96;

struct Guarded {
    uint8_t* mapping;
    size_t blockWords, colourWords, depthStart;
    uint32_t* block;
};
Guarded guarded;

using fuzzpool::Allocate4K;
using fuzzpool::Allocate256K;
using fuzzpool::ReleasePool;

void SetUpFrame()
{
    frame.frameWidth = fuzzWidth;
    frame.frameHeight = fuzzHeight;
    frame.frameStride = fuzzWidth * 4;
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    size_t bytes = (size_t)frame.frameStride * frame.frameHeight + frameBufferSpare;
    bytes = (bytes + page - 1) / page * page;
    guarded.mapping = (uint8_t*)mmap(nullptr, bytes + 2 * page, PROT_READ | PROT_WRITE,
                                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (guarded.mapping == MAP_FAILED) abort();
    mprotect(guarded.mapping, page, PROT_NONE);
    mprotect(guarded.mapping + page + bytes, page, PROT_NONE);
    guarded.block = (uint32_t*)(guarded.mapping + page);
    guarded.blockWords = bytes / 4;
    guarded.colourWords = (size_t)fuzzWidth * fuzzHeight;
    guarded.depthStart = depthPlaneOffset / 4;
    for (size_t i = 0; i < guarded.blockWords; i++) guarded.block[i] = canary;
    frame.frameBuffer = guarded.block;
}

// Colour and depth planes as a frame starts; the canaries around them stay.
void ClearPlanes()
{
    memset(guarded.block, 0, guarded.colourWords * 4);
    FillDwords(DepthPlane(), 0xFFFFFFFFu, guarded.colourWords);
}

void CheckCanaries()
{
    // Only the words near the planes' ends: a stray write lands there first,
    // and the whole gap would cost more than the frame.
    const size_t span = 4096;
    auto check = [](size_t from, size_t to) {
        for (size_t i = from; i < to && i < guarded.blockWords; i++)
            if (guarded.block[i] != canary) {
                fprintf(stderr, "frame wrote outside its planes at word %zu\n", i);
                abort();
            }
    };
    check(guarded.colourWords, guarded.colourWords + span);
    check(guarded.depthStart - span, guarded.depthStart);
    check(guarded.depthStart + guarded.colourWords, guarded.depthStart + guarded.colourWords + span);
    check(guarded.blockWords - span, guarded.blockWords);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static bool done;
    if (done) return 0;
    done = true;
    setenv("QB_NONINTERACTIVE", "1", 1);
    // Loading logs a line or more for every input: kept out of standard error.
    logState.mirrorToStderr = 0;
    ApplyDefaultSettings();
    precalcAllocators = { Allocate4K, Allocate256K };
    SetUpFrame();
    // No archive: the cube and flare pictures stay black, their drawing runs.
    SetUpCubeSet(&scene01Cube, "cube", 256);
    SetUpCubeSet(&scene03Cube, "cube2", 256);
    SetUpLensFlare();
    SetUpSpotFlare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536) return -1;
    static bool ready = LLVMFuzzerInitialize(nullptr, nullptr) == 0;   // also when run without libFuzzer
    (void)ready;
    SceneInfo scene;
    if (ParseSCN(data, uint32_t(size), "fuzz.scn", &scene) == 1) {
        DoPrecalcs(&scene);
        const float first = (float)scene.firstFrame, last = (float)scene.lastFrame;
        const float at[3] = { first, first + (last - first) * 0.5f, last };
        for (int i = 0; i < 3; i++) {
            ClearPlanes();
            scene.currentFrame = at[i];
            switch (i) {
            case 0: ComposeScene01(&scene); break;
            case 1: ComposeScene02(&scene); break;
            default: ComposeScene03(&scene); break;
            }
            CheckCanaries();
        }
        if (scene.blobState) ReleaseBlobGrid(scene.blobState);
    }
    DestroyScene(&scene);
    ReleasePool();
    return 0;
}
