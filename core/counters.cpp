/*
 * Holds the shared counter values, a per-thread mute flag and the counters' display names. The
 * mute flag is thread_local, so muting a helper thread leaves the calling thread counting.
 */
#include "core/counters.h"

Counters counters;

namespace {
thread_local bool countersMuted;
}

bool CountersMuted() { return countersMuted; }
void SetCountersMuted(bool muted) { countersMuted = muted; }

const char* CounterName(CounterId id)
{
    // The names follow CounterId's order, since an id indexes them directly.
    static const char* const names[CounterTotal] = {
        "textured faces", "additive faces", "filtered faces", "dual-textured faces",
        "lit faces", "gouraud faces", "perspective faces", "affine faces",
        "clipped faces", "shadow casters", "shadow receivers", "blob triangles",
        "lens flares", "spot flares", "sprites", "tv phases", "overlay polygons",
        "cloud faces", "crossfade state 0", "crossfade state 1", "crossfade state 2",
        "fade frames", "blur frames", "modifier deforms", "morphing objects",
        "cube frames", "sorted faces", "credits wipes",
    };
    // The unsigned cast turns a negative id into a huge value, so it fails the bound and gives "?"
    // like any id past the end.
    return (unsigned)id < CounterTotal ? names[id] : "?";
}
