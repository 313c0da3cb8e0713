// Cheap per-frame feature counters: one increment per polygon or per pass,
// never per pixel. The benchmark run prints them per part; the show test
// checks that every feature of the generated show is exercised.
#pragma once
#include <atomic>
#include <cstdint>

// QB_NO_THREADS: a build without threads (the web), where the pool draws
// every band on the calling thread and nothing needs a lock.

enum CounterId {
    CountTexturedFaces, CountAdditiveFaces, CountFilteredFaces, CountDualFaces,
    CountLitFaces, CountGouraudFaces, CountPerspectiveFaces, CountAffineFaces,
    CountClippedFaces, CountShadowCasters, CountShadowReceivers, CountBlobTriangles,
    CountLensFlares, CountSpotFlares, CountSprites, CountTvPhases, CountOverlayPolygons,
    CountCloudFaces, CountCrossfadeState0, CountCrossfadeState1, CountCrossfadeState2,
    CountFadeFrames, CountBlurFrames, CountModifierDeforms, CountMorphObjects,
    CountCubeFrames, CountSortedFaces, CountCreditsWipes,
    CounterTotal
};

struct Counters { uint64_t value[CounterTotal]; };
extern Counters counters;

// Muted on the helper threads that redraw the same polygons for other bands
// of rows: each polygon is counted once, on the calling thread.
bool CountersMuted();
void SetCountersMuted(bool muted);
// Any thread may count while others do (bands, and the calling thread
// recording the next batch): the additions are atomic.
inline void Count(CounterId id, uint64_t n = 1)
{
#if QB_NO_THREADS
    if (!CountersMuted()) counters.value[id] += n;
#else
    if (!CountersMuted()) std::atomic_ref<uint64_t>(counters.value[id]).fetch_add(n, std::memory_order_relaxed);
#endif
}
const char* CounterName(CounterId id);
