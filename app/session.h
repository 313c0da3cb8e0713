// What a run records besides the show itself: --shot pictures and the
// --benchmark figures per part.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/counters.h"

constexpr int partTotal = 5;

struct PartFigures {
    std::vector<double> frameMs;        // wall milliseconds per rendered frame
    uint64_t counters[CounterTotal];
};

struct Session {
    int started;                // the first frame has been rendered
    uint32_t showStartTick;     // ticks at the first rendered frame
    double frameStartWall;
    float frameCountBefore;
    uint64_t countersBefore[CounterTotal];
    PartFigures parts[partTotal];
    double wallStart, wallEnd;
    const char* shotFailed;     // the first --shot file that could not be written
    int hashFrames;             // fold every rendered frame into frameHash
    uint64_t frameHash;
    std::vector<uint64_t> frameHashes;  // frameHash after each frame
    std::vector<int> frameParts;        // the part of each frame
};
extern Session session;

extern const char* const partNames[partTotal];

// Around each RunFrame of the message loop; tick is the tick count read before it.
void BeginSessionFrame();
void EndSessionFrame(uint32_t tick);
// Index 0..4 of the part now playing, -1 when none.
int CurrentPartIndex();

double Percentile(std::vector<double> values, double fraction);
void PrintBenchmarkTable(FILE* out);
int WriteBenchmarkJson(const char* path);
