// Preparation's blocks for the scene fuzz targets. Preparation means them to
// live for the whole run; here they are given back after every input so that
// memory and leak checks stay meaningful, and kept by size for the next
// input: a fresh 256 KiB texture block per map per input (mapped, faulted in,
// unmapped) was most of the cost of an input.
#pragma once
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fuzzpool {

struct PoolBlock {
    void* p;
    size_t size, alignment;
    bool used;
};
// Never destroyed: a vector freed by the exit handlers would leave the kept
// blocks unreachable when the leak checker looks at the end.
inline std::vector<PoolBlock>& pool = *new std::vector<PoolBlock>;

inline void* Allocate(size_t size, size_t alignment)
{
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
inline void* Allocate4K(size_t size) { return Allocate(size, 4096); }
inline void* Allocate256K(size_t size) { return Allocate(size, 262144); }

// Every block is free for the next input; beyond a bound they go back.
inline void ReleasePool()
{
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

}  // namespace fuzzpool
