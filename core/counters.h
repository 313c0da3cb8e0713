// Cheap per-frame feature counters: one increment per polygon or per pass,
// never per pixel. The benchmark run prints them per part; the show test
// checks that every feature of the generated show is exercised.
#pragma once
#include <cstdint>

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
inline void Count(CounterId id, uint64_t n = 1)
{
    if (!CountersMuted()) counters.value[id] += n;
}
const char* CounterName(CounterId id);
