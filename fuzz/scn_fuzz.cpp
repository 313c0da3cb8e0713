// Arbitrary bytes as an SCN member: read, prepare and animate one frame.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "anim/update.h"
#include "app/demo.h"
#include "core/log.h"
#include "fuzz/pool.h"
#include "parts/precalc.h"
#include "scene/scn.h"

using fuzzpool::Allocate4K;
using fuzzpool::Allocate256K;
using fuzzpool::ReleasePool;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QB_NONINTERACTIVE", "1", 1);
    // Loading logs a line or more for every input: kept out of standard error.
    logState.mirrorToStderr = 0;
    ApplyDefaultSettings();
    precalcAllocators = {Allocate4K, Allocate256K};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return -1;   // every texture map costs a 256 KiB image
    SceneInfo scene;
    if (ParseSCN(data, uint32_t(size), "fuzz.scn", &scene) == 1) {
        // The blob engine keeps its grid for the whole run; it has targets of its own.
        for (uint32_t i = 0; i < scene.objectCount; i++)
            if (strncasecmp(scene.objects[i].name, "blob", 4) == 0) scene.objects[i].name[0] = '_';
        DoPrecalcs(&scene);
        scene.currentFrame = float(scene.firstFrame) + 0.5f;
        UpdateScene(&scene);
    }
    DestroyScene(&scene);
    ReleasePool();
    return 0;
}
