// The player's options and keys: start place, volume and mute, the loop,
// scaling and pacing, the overlay and the screenshot key.
#include "app/viewer.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/demo.h"
#include "app/keyboard.h"
#include "app/numbers.h"
#include "app/session.h"
#include "core/frame.h"
#include "core/log.h"
#include "platform/audio.h"
#include "platform/platform.h"
#include "platform/viewer.h"
#include "scene/scene.h"

// A start of {-1, 0.0} is show time 0, since part -1 means plain seconds; the volume starts at
// 100.
ViewerOptions viewer = {0, {-1, 0.0}, 100, 0, 0, nullptr, nullptr, {}, nullptr};

namespace {

// These codes are indices into keyboard.keyState, read through Pressed.
enum ViewerKey : uint8_t {
    KeyMinus = 0x0C, KeyEquals = 0x0D, KeyF1 = 0x3B, KeyF5 = 0x3F, KeyF6 = 0x40, KeyF7 = 0x41, KeyF8 = 0x42,
    KeyF9 = 0x43, KeyPadMinus = 0x4A, KeyPadPlus = 0x4E, KeyF12 = 0x58,
};
constexpr int volumeStep = 10;

// One flag per key code. It is set on a key's first reported press and cleared when a call sees
// the key released.
uint8_t latch[256];

// True once per press.
bool Pressed(uint8_t code)
{
    if (!keyboard.keyState[code]) {
        latch[code] = 0;
        return false;
    }
    if (latch[code])
        return false;
    latch[code] = 1;
    return true;
}

int ParseNumber(const char* text, double low, double high, double* value)
{
    return ParseDecimal(text, low, high, value);
}

// Fractions are refused: "50.5" gives 0, while "50" gives 50.
int ParseWholeNumber(const char* text, int low, int high, int* value)
{
    double v = 0;
    if (!ParseNumber(text, low, high, &v) || v != (int)v)
        return 0;
    *value = (int)v;
    return 1;
}

// Part indices run from 0, and the numbers 1 to 5 name them one-based, so "1" is "zoomer" at index
// 0. Null slots are skipped. Any other text gives -1, which ParseShowPlace then tries as seconds.
int PartByName(const char* text)
{
    static const char* const names[5][3] = {
        {"zoomer", "1", nullptr}, {"01", "2", "scene01"}, {"02", "3", "scene02"},
        {"03", "4", "scene03"}, {"credits", "5", nullptr},
    };
    for (int p = 0; p < 5; p++)
        for (const char* name : names[p])
            if (name && !strcmp(text, name))
                return p;
    return -1;
}

void Screenshot()
{
    // Without a frame buffer there is nothing to save.
    if (!frame.frameBuffer)
        return;
    const double seconds = CurrentShowMs() / 1000.0;
    char path[4200];
    const char* dir = viewer.startDir ? viewer.startDir : "";
    const size_t dirLength = strlen(dir);
    // A slash is added only for a non-empty directory that does not already end in one; an empty
    // directory leaves a relative name. A show time below 0 becomes 0, and 12.5 s names the file
    // quellbrook-0012.500s.png.
    snprintf(path, sizeof path, "%s%squellbrook-%08.3fs.png", dir, dirLength && dir[dirLength - 1] != '/' ? "/" : "",
             seconds < 0.0 ? 0.0 : seconds);
    if (PlatformWritePng(path, frame.frameBuffer, frame.frameWidth, frame.frameHeight, frame.frameStride))
        LogPrintf("Screenshot saved as %s\n", path);
    else
        LogProblem("Cannot write the screenshot %s\n", path);
}

// Frames are counted over windows of at least one second; fps holds the rate of the last finished
// window.
struct Rate {
    double windowStart;
    int frames;
    double fps;
};
Rate rate;

void UpdateOverlay()
{
    const double now = PlatformWallSeconds();
    rate.frames++;
    // windowStart starts at 0, so the first window closes on the first call. After that, 61 frames
    // in 1.02 s give about 59.8 fps.
    if (now - rate.windowStart >= 1.0) {
        rate.fps = rate.frames / (now - rate.windowStart);
        rate.windowStart = now;
        rate.frames = 0;
    }
    const int part = CurrentPartIndex();
    ViewerPlatform& v = viewerPlatform;
    v.showMs = CurrentShowMs();
    v.part = part;
    v.paused = demoClock.mode == Paused;
    v.volume = viewer.volume;
    v.muted = viewer.muted;
    // The part starts add up in turn: parts of 30 s and 40 s give 0, 30000 and 70000 ms, so the
    // array needs partTotal + 1 entries. They are filled before the overlay check, so the platform
    // has them even with the overlay off.
    v.partStartMs[0] = 0.0;
    for (int p = 0; p < partTotal; p++)
        v.partStartMs[p + 1] = v.partStartMs[p] + PartSeconds(p) * 1000.0;
    if (!viewerPlatform.overlayOn)
        return;
    const char* mode = demoClock.mode == Paused ? "paused" : demoClock.mode == Rewinding ? "backward" : "running";
    // The sequencer counts in fractions of a frame; the overlay shows the frame it is in.
    const double frameNumber = sequencer.sequencerFrame > 0.0f ? std::floor((double)sequencer.sequencerFrame) : 0.0;
    char sound[32];
    if (viewer.muted)
        snprintf(sound, sizeof sound, "muted");
    else
        snprintf(sound, sizeof sound, "volume %d%%", viewer.volume);
    snprintf(viewerPlatform.overlayText, sizeof viewerPlatform.overlayText,
             "%s  %.2fs  frame %.0f  %.0f fps  %s  %s", part >= 0 ? partNames[part] : "-", CurrentShowMs() / 1000.0,
             frameNumber, rate.fps, mode, sound);
}

// Shown on screen for a moment after a change, overlay or not.
void ShowSoundNotice()
{
    // The notice lasts two seconds from the latest change. While muted, it still shows the volume
    // that unmuting gives back.
    constexpr double noticeSeconds = 2.0;
    if (viewer.muted)
        snprintf(viewerPlatform.noticeText, sizeof viewerPlatform.noticeText, "muted  volume %d%%", viewer.volume);
    else
        snprintf(viewerPlatform.noticeText, sizeof viewerPlatform.noticeText, "volume %d%%", viewer.volume);
    viewerPlatform.noticeUntil = PlatformWallSeconds() + noticeSeconds;
}

}  // namespace

// Three forms are read. "03:12.5" is part index 3 at 12.5 s, "02" is the start of part index 2,
// and any other text is show seconds, so "95" is 95 s. "1" to "5" are parts, not seconds. A colon
// after anything but a part name is refused, and the head must be under 32 characters.
int ParseShowPlace(const char* text, ShowPlace* place)
{
    char head[32];
    const char* colon = strchr(text, ':');
    const size_t headLength = colon ? (size_t)(colon - text) : strlen(text);
    if (headLength == 0 || headLength >= sizeof head)
        return 0;
    memcpy(head, text, headLength);
    head[headLength] = 0;
    const int part = PartByName(head);
    double seconds = 0.0;
    if (colon) {
        if (part < 0 || !ParseNumber(colon + 1, 0.0, 1e6, &seconds))
            return 0;
        *place = {part, seconds};
        return 1;
    }
    if (part >= 0) {
        *place = {part, 0.0};
        return 1;
    }
    if (!ParseNumber(head, 0.0, 1e6, &seconds))
        return 0;
    *place = {-1, seconds};
    return 1;
}

// Returns 1 when the option was taken, with *i advanced past its value; 0 when it is not a player
// option; and -1 after an error line on stderr.
int ParseViewerOption(int argc, char** argv, int* i)
{
    const char* arg = argv[*i];
    // Consumes the next argument; at the end of argv, it reports the problem and returns null.
    auto value = [&]() -> const char* {
        if (*i + 1 >= argc) {
            fprintf(stderr, "quellbrook: option %s needs a value (try --help)\n", arg);
            return nullptr;
        }
        return argv[++*i];
    };
    auto bad = [&](const char* v, const char* what) {
        fprintf(stderr, "quellbrook: bad %s value '%s' (%s) (try --help)\n", arg, v, what);
        return -1;
    };
    if (!strcmp(arg, "--start")) {
        const char* v = value();
        if (!v)
            return -1;
        if (!ParseShowPlace(v, &viewer.start))
            return bad(v, "zoomer, 01, 02, 03, credits or 1 to 5, optionally :SECONDS; or SECONDS");
        viewer.startGiven = 1;
        // Keeps argv's own pointer, not a copy.
        viewer.startText = v;
    } else if (!strcmp(arg, "--volume")) {
        const char* v = value();
        if (!v)
            return -1;
        if (!ParseWholeNumber(v, 0, 100, &viewer.volume))
            return bad(v, "0 to 100");
    } else if (!strcmp(arg, "--rounds")) {
        const char* v = value();
        if (!v)
            return -1;
        if (!ParseWholeNumber(v, 1, 1000000, &showLoop.rounds))
            return bad(v, "1 to 1000000");
    } else if (!strcmp(arg, "--scaling")) {
        const char* v = value();
        if (!v)
            return -1;
        const char* const names[] = {"original", "fit", "integer", "stretch"};
        int mode = 0;
        for (int m = 0; m < 4; m++)
            if (!strcmp(v, names[m]))
                mode = ScalingOriginal + m;
        // Uses the same name order as the settings file, offset from ScalingOriginal.
        if (!mode)
            return bad(v, "original, fit, integer or stretch");
        viewerPlatform.scaling = mode;
    } else if (!strcmp(arg, "--reset-settings")) {
        viewer.resetSettings = 1;
    } else if (!strcmp(arg, "--mute")) {
        viewer.muted = 1;
    } else if (!strcmp(arg, "--loop")) {
        showLoop.enabled = 1;
    } else if (!strcmp(arg, "--no-vsync")) {
        viewerPlatform.noVsync = 1;
    } else {
        return 0;
    }
    return 1;
}

void PrintViewerHelp(FILE* out)
{
    fputs("Player:\n"
          "  --start PLACE          begin at PLACE: a part (zoomer, 01, 02, 03, credits, or 1 to 5),\n"
          "                         PART:SECONDS into it, or SECONDS of show time\n"
          "  --volume N             music volume 0 to 100 (default 100)\n"
          "  --mute                 start with the music muted\n"
          "  --loop                 play again from the first frame after the credits, for ever\n"
          "  --rounds N             with --loop: stop after N rounds\n"
          "  --scaling MODE         fit (default), original, integer or stretch\n"
          "  --no-vsync             present frames without waiting for the display's refresh\n"
          "  --reset-settings       forget the remembered dialog choice, window place and scaling\n",
          out);
}

void ApplyVolume() { AudioSetGain(viewer.volume, viewer.muted); }

// A part's start is the sum of the earlier parts' lengths: with parts of 30 s and 40 s, {1, 5.0}
// is 35 s. A part index past partTotal stops the sum at the whole show's length.
double PlaceShowSeconds(ShowPlace place)
{
    if (place.part < 0)
        return place.seconds;
    double start = 0.0;
    for (int p = 0; p < place.part && p < partTotal; p++)
        start += PartSeconds(p);
    return start + place.seconds;
}

// Returns 1 when any seek was asked for in this frame.
int HandleSeekKeys()
{
    // Presses made while a seek is asked for or running add to it.
    ShowPlace sought;
    int part = CurrentPartIndex();
    double now = CurrentShowMs() / 1000.0;
    // A pending seek is the base, so pressing F8 again before it lands goes on from its target:
    // two presses from 20 s ask for 30 s and then 40 s.
    if (SoughtPlace(&sought)) {
        now = PlaceShowSeconds(sought);
        part = sought.part;
        if (part < 0) {
            // The part that show time falls in.
            double end = 0.0;
            // The loop stops at the last part, so a time past the show's end counts as the last
            // part. With parts of 30 s and 40 s, 35 s is part 1.
            for (part = 0; part < partTotal - 1; part++) {
                end += PartSeconds(part);
                if (now < end)
                    break;
            }
        }
    }
    int asked = 0;
    ShowPlace place;
    if (PlatformTakeSeekRequest(&place.part, &place.seconds)) {
        RequestSeek(place);
        asked = 1;
    }
    if (Pressed(KeyF5)) {
        // From part 0, or with no part, F5 restarts part 0.
        RequestSeek({part > 0 ? part - 1 : 0, 0.0});
        asked = 1;
    }
    // Pressed comes first in the condition, so the F6 latch is read every frame. On the last part,
    // or with no part, F6 does nothing.
    if (Pressed(KeyF6) && part >= 0 && part < partTotal - 1) {
        RequestSeek({part + 1, 0.0});
        asked = 1;
    }
    if (Pressed(KeyF7)) {
        // F7 stops at 0; F8 has no upper bound here.
        RequestSeek({-1, now > 10.0 ? now - 10.0 : 0.0});
        asked = 1;
    }
    if (Pressed(KeyF8)) {
        RequestSeek({-1, now + 10.0});
        asked = 1;
    }
    return asked;
}

void ShowSeekOverlay(ShowPlace place)
{
    snprintf(viewerPlatform.overlayText, sizeof viewerPlatform.overlayText, "seeking to %.2fs",
             PlaceShowSeconds(place));
}

// The overlay toggle, seeks and sound changes run before UpdateOverlay, so the overlay shows this
// frame's changes. The result of HandleSeekKeys is not used here.
void HandleViewerKeys()
{
    if (Pressed(KeyF1))
        viewerPlatform.overlayOn = !viewerPlatform.overlayOn;
    HandleSeekKeys();
    bool changed = false;
    if (Pressed(KeyF9)) {
        viewer.muted = !viewer.muted;
        changed = true;
    }
    // Both latches are read every frame, so each key acts once per press.
    const bool down = Pressed(KeyMinus), padDown = Pressed(KeyPadMinus);
    const bool up = Pressed(KeyEquals), padUp = Pressed(KeyPadPlus);
    if (down || padDown) {
        // Volume moves in steps of 10 clamped to 0..100: 5 goes to 0, and 95 goes to 100.
        viewer.volume = viewer.volume > volumeStep ? viewer.volume - volumeStep : 0;
        changed = true;
    }
    if (up || padUp) {
        viewer.volume = viewer.volume + volumeStep < 100 ? viewer.volume + volumeStep : 100;
        changed = true;
    }
    int volume, muted;
    if (PlatformTakeVolumeRequest(&volume, &muted)) {
        // A request from the platform is clamped the same way and sets mute outright.
        viewer.volume = volume < 0 ? 0 : volume > 100 ? 100 : volume;
        viewer.muted = muted != 0;
        changed = true;
    }
    // Several changes in one frame give one gain update, one notice and one log line.
    if (changed) {
        ApplyVolume();
        ShowSoundNotice();
        LogPrintf("Volume %d%s\n", viewer.volume, viewer.muted ? " (muted)" : "");
    }
    if (Pressed(KeyF12))
        Screenshot();
    UpdateOverlay();
}

void PrintKeyHelp(FILE* out)
{
    fputs("Keys of the show:\n"
          "  Left Alt + Return      switch between full screen and window\n"
          "  Escape, Left Alt + F4  quit\n"
          "  U                      free camera on or off\n"
          "  Up / Down              free camera forward / back\n"
          "  Comma / Period, Left Alt + Left / Right   free camera sideways\n"
          "  Left / Right           turn (yaw)\n"
          "  A / Z                  pitch up / down\n"
          "  Delete / Page Down     roll\n"
          "  S / End                level the pitch / the roll\n"
          "  D / C                  free camera up / down\n"
          "  Return                 free camera back to (0, 0, -800), level\n"
          "  Left Ctrl (held), Caps Lock (toggles)   boost the free camera\n"
          "  P                      pause and resume the part and the music\n"
          "  Backspace              run the part backward; again to run forward (not while paused)\n"
          "  R (held)               restart the part and the music\n"
          "  M                      write the spot light's shadow map to the file inf\n"
          "Keys of the player:\n"
          "  F1                     information overlay on or off\n"
          "  F5 / F6                previous / next part\n"
          "  F7 / F8                10 seconds back / forward\n"
          "  F9                     mute on or off\n"
          "  Minus / Equals, keypad Minus / Plus   volume down / up by 10\n"
          "  F12                    save the frame as quellbrook-SECONDS.png where the program started\n",
          out);
}

namespace {

#ifdef QB_SOURCE_TREE
// True when path is root or lies below it.
bool Inside(const char* path, const char* root)
{
    // "/src/qb/build" lies inside "/src/qb", but "/src/qbx" does not, since the next character
    // must be a slash or the end. An empty root contains nothing.
    const size_t n = strlen(root);
    return n > 0 && !strncmp(path, root, n) && (path[n] == 0 || path[n] == '/');
}
#endif

// The source tree's show/ (filled by scripts/play.sh) when both the program
// and the current directory lie in that tree; null otherwise.
const char* SourceTreeShow()
{
#ifdef QB_SOURCE_TREE
    static char dir[4200];
    // realpath and getcwd return allocated strings, freed below. dir is static, so the returned
    // path stays valid after this function returns.
    char* tree = realpath(QB_SOURCE_TREE, nullptr);
    char* here = getcwd(nullptr, 0);
    const char* program = PlatformProgramDir();
    const bool inTree = tree && here && Inside(program, tree) && Inside(here, tree);
    if (inTree)
        snprintf(dir, sizeof dir, "%s/show", tree);
    free(tree);
    free(here);
    char zip[4300];
    snprintf(zip, sizeof zip, "%s/demo.zip", dir);
    // The show folder counts only when both paths lie in the tree and the folder holds demo.zip.
    if (inTree && PlatformFileExists(zip))
        return dir;
#endif
    return nullptr;
}

}  // namespace

// demo.zip in the current directory gives null. Otherwise the search tries the source tree's
// show/, then the folder set beside the program, then the configured data directory, each only
// when it holds demo.zip; dataFound names the one chosen.
const char* InstalledDataDir()
{
    if (PlatformFileExists("demo.zip"))
        return nullptr;
    if (const char* show = SourceTreeShow()) {
        viewer.dataFound = "the source tree's show/";
        return show;
    }
    static char dir[4200];
    const char* program = PlatformProgramDir();
#ifdef QB_DATA_FROM_BIN
    // An empty program directory skips this search.
    if (program[0]) {
        snprintf(dir, sizeof dir, "%s/%s", program, QB_DATA_FROM_BIN);
        char zip[4300];
        snprintf(zip, sizeof zip, "%s/demo.zip", dir);
        if (PlatformFileExists(zip)) {
            viewer.dataFound = "installed beside the program";
            return dir;
        }
    }
#endif
#ifdef QB_DATA_DIR
    if (PlatformFileExists(QB_DATA_DIR "/demo.zip")) {
        viewer.dataFound = "installed";
        return QB_DATA_DIR;
    }
#endif
    (void)program;
    return nullptr;
}
