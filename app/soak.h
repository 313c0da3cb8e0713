// The soak: the whole show several times in one process.
#pragma once
#include <cstdio>

// --benchmark --repeat N: the whole show N times in this process, each from
// its first frame; prints each run's frame hash, resident memory and open
// files. Returns the exit code: 1 when a run's frames differ from the first's.
int RunRepeatedShow(int runs, int framesPerSecond, FILE* out);
