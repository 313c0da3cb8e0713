#include "app/places.h"

#include <cstdio>

#include "app/demo.h"
#include "app/session.h"
#include "app/viewer.h"
#include "core/log.h"
#include "parts/zoomer.h"
#include "platform/platform.h"
#include "platform/viewer.h"
#include "resources/archive.h"
#include "scene/scene.h"
#include "scene/scn.h"

namespace {

double ShowSeconds()
{
    return PlaceShowSeconds({partTotal - 1, PartSeconds(partTotal - 1)});
}

}  // namespace

int StartPastEndBeforeLoading()
{
    if (!viewer.startGiven)
        return 0;
    // The scenes alone time the parts; their lines stay in the log, off the
    // terminal, where the one line below is what matters.
    const int mirror = logState.mirrorToStderr;
    logState.mirrorToStderr = 0;
    char paths[4][16] = {"data\\zoomer.scn", "data\\01.scn", "data\\02.scn", "data\\03.scn"};
    SceneInfo* const scenes[4] = {&zoomerScene, &scene01, &scene02, &scene03};
    for (int p = 0; p < 4; p++)
        LoadSCN(paths[p], scenes[p]);
    LogArchiveOpenFailures();
    logState.mirrorToStderr = mirror;
    const ShowPlace place = viewer.start;
    const char* text = viewer.startText ? viewer.startText : "";
    if (place.part >= 0 && place.seconds >= PartSeconds(place.part)) {
        snprintf(viewer.startError, sizeof viewer.startError,
                 "--start %s lies past the end of its part (%s lasts %.2f s)", text, partNames[place.part],
                 PartSeconds(place.part));
        return 1;
    }
    if (place.part < 0 && place.seconds >= ShowSeconds()) {
        snprintf(viewer.startError, sizeof viewer.startError, "--start %s lies past the end of the show (%.2f s)",
                 text, ShowSeconds());
        return 1;
    }
    return 0;
}

int ShotsPastEnd()
{
    // Live runs count shot times on the wall clock, which pauses and seeks
    // stretch; a run without keys plays the show straight through. Shot times
    // are show times: a --start place only takes the earlier ones at once.
    if (!platformOptions.headless || (showLoop.enabled && showLoop.rounds == 0))
        return 0;
    const int rounds = showLoop.enabled ? showLoop.rounds : 1;
    // Each part ends on the first frame at or past its end, up to a frame
    // late: only a time past that bound is certain never to be reached.
    const double frameSeconds = PlatformVirtualFps() > 0 ? 1.0 / PlatformVirtualFps() : 0.0;
    const double bound = rounds * (ShowSeconds() + (partTotal + 1) * frameSeconds);
    for (int i = 0; i < platformOptions.shotCount; i++) {
        const ShotRequest& shot = platformOptions.shots[i];
        if (shot.seconds >= bound) {
            snprintf(viewer.startError, sizeof viewer.startError,
                     "--shot %g s lies past the end of the run (the show ends at %.2f s)", shot.seconds,
                     rounds * ShowSeconds());
            return 1;
        }
    }
    return 0;
}
