#include "app/startup.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/demo.h"
#include "app/session.h"
#include "app/viewer.h"
#include "core/frame.h"
#include "core/log.h"
#include "core/simd.h"
#include "parts/zoomer.h"
#include "platform/platform.h"
#include "platform/runtime.h"
#include "platform/viewer.h"
#include "resources/archive.h"
#include "scene/scene.h"
#include "scene/scn.h"
#include "video/modes.h"

namespace {

// Adds "NAME (why)" to the list when the file cannot be read.
void CheckFile(const char* name, std::string* missing)
{
    char why[256];
    if (PlatformCheckInputFile(name, why, sizeof why))
        return;
    if (!missing->empty())
        *missing += ", ";
    *missing += std::string(name) + " (" + why + ")";
}

}  // namespace

void LogMissingData()
{
    std::string missing;
    int found = PlatformFileExists(archiveSettings.archivePath);
    CheckFile(archiveSettings.archivePath, &missing);
    for (const auto& track : settings.musicFile) {
        found += PlatformFileExists(track);
        CheckFile(track, &missing);
    }
    if (missing.empty())
        return;
    char* directory = getcwd(nullptr, 0);
    // Nothing of the show at all: most likely started from the wrong place.
    // Said first and plainly, whatever the log shows.
    if (!found && logState.mirrorToStderr)
        fprintf(stderr,
                "quellbrook: no show here: neither demo.zip nor the music (intro.mp3, main.mp3, end.mp3) is in %s.\n"
                "quellbrook: name the folder that holds them with --data DIR, or run scripts/play.sh in the source"
                " tree, which makes the show and plays it. The show now runs empty.\n",
                directory ? directory : ".");
    LogProblem("Missing or unreadable data in %s: %s\n", directory ? directory : ".", missing.c_str());
    free(directory);
}

void LogDevices()
{
    const VideoSettings& v = videoSettings;
    const int fullScreen = v.currentMode == FullScreen16 || v.currentMode == FullScreen24 ||
                           v.currentMode == FullScreen32;
    const int bits = fullScreen ? v.displayBits : 0;
    char problem[256];
    if (!PlatformCheckPixelFormatChoice(bits, problem, sizeof problem))
        LogProblem("%s\n", problem);
    if (const char* asked = SimdRequestProblem())
        LogProblem("QB_SIMD=%s ignored: plain, sse2 or avx2, no wider than this processor allows\n", asked);
    LogPrintf("Pixel loops: %s\n", SimdLevelName(simdLevel));
    if (platformOptions.headless) {
        LogPrintf("Video: no display (headless), %d x %d frames in %s; audio: no device\n", v.sourceWidth,
                  v.sourceHeight, PlatformPixelFormatName(0));
        return;
    }
    if (fullScreen)
        LogPrintf("Video: driver %s, full screen %d x %d at %d bits in %s; audio: driver %s\n",
                  PlatformVideoDriverName(), v.displayWidth, v.displayHeight, bits, PlatformPixelFormatName(bits),
                  PlatformAudioDriverName());
    else if (v.currentMode == Windowed)
        LogPrintf("Video: driver %s, a window of %d x %d in %s; audio: driver %s\n", PlatformVideoDriverName(),
                  v.sourceWidth, v.sourceHeight, PlatformPixelFormatName(0), PlatformAudioDriverName());
    else
        LogPrintf("Video: driver %s, no mode chosen; audio: driver %s\n", PlatformVideoDriverName(),
                  PlatformAudioDriverName());
}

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
