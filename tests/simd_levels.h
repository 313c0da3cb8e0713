// The vector levels a test can compare: plain first, then every wider level
// this build and processor run; and a guard that puts the level back.
#pragma once
#include <vector>

#include "core/simd.h"

inline std::vector<SimdLevel> SimdLevels()
{
    std::vector<SimdLevel> levels;
    for (int level = SIMD_PLAIN; level <= BestSimdLevel(); level++) levels.push_back((SimdLevel)level);
    return levels;
}

struct UseSimdLevel {
    SimdLevel saved;
    explicit UseSimdLevel(SimdLevel level) : saved(simdLevel) { SetSimdLevel(level); }
    ~UseSimdLevel() { SetSimdLevel(saved); }
    UseSimdLevel(const UseSimdLevel&) = delete;
    UseSimdLevel& operator=(const UseSimdLevel&) = delete;
};
