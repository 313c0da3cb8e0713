// The pool without threads (QB_NO_THREADS: the web build, which leaves out
// workers.cpp): every job runs at once on the calling thread, side task
// first, then its bands in order. The bands are the same as with threads, so
// the pixels are too.
#if QB_NO_THREADS
#include "core/workers.h"

#include "core/log.h"

namespace {

constexpr int maxBands = 64;
bool insideSide = false;

int ClampBands(int bands) { return bands < 1 ? 1 : bands > maxBands ? maxBands : bands; }

void RunNow(void (*side)(void*), void* sideContext, void (*task)(void*, int, int), void* context, int bands)
{
    bands = ClampBands(bands);
    if (side) {
        insideSide = true;
        side(sideContext);
        insideSide = false;
    }
    for (int b = 0; b < bands; b++) task(context, b, bands);
}

}  // namespace

void SetWorkerCount(int) { }
int WorkerCount() { return 1; }
int ThreadsAtOnce() { return 1; }
int StartWorkers()
{
    LogPrintf("Drawing with 1 thread (this build has no threads)\n");
    return 1;
}
bool InSideTask() { return insideSide; }
void RunBands(void (*task)(void*, int, int), void* context) { RunNow(nullptr, nullptr, task, context, 1); }
void RunBandsOf(void (*task)(void*, int, int), void* context, int bands)
{
    RunNow(nullptr, nullptr, task, context, bands);
}
void StartBandsOf(void (*task)(void*, int, int), void* context, int bands)
{
    RunNow(nullptr, nullptr, task, context, bands);
}
void StartBandsWith(void (*side)(void*), void* sideContext, void (*task)(void*, int, int), void* context,
                    int bands)
{
    RunNow(side, sideContext, task, context, bands);
}
void StartRowBandsAfter(void (*side)(void*), void* sideContext, void (*task)(void*, int, int), void* context,
                        int bands, int)
{
    RunNow(side, sideContext, task, context, bands);
}
void FinishBands() { }
void FinishOldestBands() { }
void SplitItems(size_t total, void (*run)(void*, size_t, size_t), void* context, size_t)
{
    run(context, 0, total);
}

#endif
