// Arbitrary bytes as an SCN member: read, prepare and animate one frame.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "anim/update.h"
#include "app/demo.h"
#include "parts/precalc.h"
#include "scene/scn.h"

namespace {

// Preparation's blocks are meant to live for the whole run; here they are
// given back after every input so that memory and leak checks stay
// meaningful. They are kept by size for the next input: a fresh 256 KiB
// texture block per map per input (mapped, faulted in, unmapped) was most of
// the cost of an input.
struct PoolBlock {
    void* p;
    size_t size, alignment;
    bool used;
};
// Never destroyed: a vector freed by the exit handlers would leave the kept
// blocks unreachable when the leak checker looks at the end.
std::vector<PoolBlock>& pool = *new std::vector<PoolBlock>;

void* Allocate(size_t size, size_t alignment) {
    for (PoolBlock& b : pool)
        if (!b.used && b.size == size && b.alignment == alignment) {
            b.used = true;
            memset(b.p, 0, size);
            return b.p;
        }
    void* p = aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (!p) abort();
    memset(p, 0, size);
    pool.push_back({p, size, alignment, true});
    return p;
}
void* Allocate4K(size_t size) { return Allocate(size, 4096); }
void* Allocate256K(size_t size) { return Allocate(size, 262144); }

void ReleasePool() {
    size_t kept = 0;
    for (PoolBlock& b : pool) {
        b.used = false;
        kept += b.size;
    }
    if (kept > (64u << 20)) {
        for (PoolBlock& b : pool) free(b.p);
        pool.clear();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QB_NONINTERACTIVE", "1", 1);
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
