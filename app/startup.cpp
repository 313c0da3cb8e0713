/*
 * Writes the lines logged once at start-up. LogMissingData gathers every archive or music path
 * that cannot be read into one comma-separated log line. Before that line, it prints a plain hint
 * on stderr when not one of those files exists at all. LogDevices logs pixel-format and
 * vector-level requests that cannot be used, then the pixel-loop level, then one video and audio
 * line chosen by headless, full-screen or windowed mode. Both read global settings that are filled
 * elsewhere.
 */
#include "app/startup.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/frame.h"
#include "core/log.h"
#include "core/simd.h"
#include "platform/platform.h"
#include "platform/runtime.h"
#include "platform/viewer.h"
#include "resources/archive.h"
#include "video/modes.h"

namespace {

// Adds "NAME (why)" to the list when the file cannot be read.
void CheckFile(const char* name, std::string* missing)
{
    char why[256];
    // PlatformCheckInputFile fills why only for a file it cannot read; a readable file adds
    // nothing to the list.
    if (PlatformCheckInputFile(name, why, sizeof why))
        return;
    // Commas go between entries, so two failures read "a (why), b (why)".
    if (!missing->empty())
        *missing += ", ";
    *missing += std::string(name) + " (" + why + ")";
}

}  // namespace

void LogMissingData()
{
    std::string missing;
    // found counts files that exist at all, readable or not, so the hint appears only when none of
    // them is present.
    int found = PlatformFileExists(archiveSettings.archivePath);
    CheckFile(archiveSettings.archivePath, &missing);
    for (const auto& track : settings.musicFile) {
        found += PlatformFileExists(track);
        CheckFile(track, &missing);
    }
    if (missing.empty())
        return;
    // getcwd with a null buffer allocates the path, which is freed below; when it fails, the text
    // says "." instead.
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
    // Any of the three full-screen depths counts as full screen; every other mode passes 0 bits to
    // the format check and to the format name.
    const int fullScreen = v.currentMode == FullScreen16 || v.currentMode == FullScreen24 ||
                           v.currentMode == FullScreen32;
    const int bits = fullScreen ? v.displayBits : 0;
    char problem[256];
    if (!PlatformCheckPixelFormatChoice(bits, problem, sizeof problem))
        LogProblem("%s\n", problem);
    if (const char* asked = SimdRequestProblem())
        LogProblem("QB_SIMD=%s ignored: plain, sse2 or avx2, no wider than this processor allows\n", asked);
    LogPrintf("Pixel loops: %s\n", SimdLevelName(simdLevel));
    // A headless run has no display or audio device, so no driver names are asked for.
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
