// Program entry: reads the options, then runs the show.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "app/capture.h"
#include "app/demo.h"
#include "app/keyboard.h"
#include "app/numbers.h"
#include "app/session.h"
#include "app/usersettings.h"
#include "app/viewer.h"
#include "app/soak.h"
#include "app/window.h"
#include "core/frame.h"
#include "core/log.h"
#include "core/workers.h"
#include "platform/audio.h"
#include "platform/outputfile.h"
#include "platform/platform.h"
#include "platform/runtime.h"
#include "platform/videofile.h"
#include "video/display.h"

namespace {

const char* const usageText =
    "Usage: quellbrook [options]\n"
    "Plays the Quellbrook show, then quits.\n"
    "\n"
    "Show and runs:\n"
    "  --window               play in a window (no setup dialog)\n"
    "  --fullscreen WxH[:BITS]\n"
    "                         full screen at W x H, BITS 32 (default), 24 or 16\n"
    "  --interlaced           draw every second line (with a window or full screen)\n"
    "  --data DIR             run in DIR, where demo.zip and the music lie\n"
    "  --headless             no window, no sound, no keys; implies --fps 25\n"
    "  --fps N                live: at most N frames a second; with --headless, --benchmark\n"
    "                         or --capture: a virtual clock of N frames per second of show time\n"
    "  --shot T:FILE.png      save the first frame at or after T seconds (repeatable)\n"
    "  --benchmark            headless at 25 fps (or --fps N), as fast as possible; per-part times\n"
    "  --json FILE            with --benchmark: also write the figures as JSON\n"
    "  --repeat N             with --benchmark: play the show N times in one process, each\n"
    "                         run checked against the first's pixels (a soak)\n"
    "  --capture FILE         headless, at --fps N (default 60), into a video file with\n"
    "                         the music: .mkv or .mp4, H.264 unless --lossless\n"
    "  --scale K              with --capture: sharp pixels, K times the size (default 2)\n"
    "  --size WxH             with --capture: fitted into W x H, black borders\n"
    "  --crf Q                with --capture: H.264 quality, 0 best to 51 (default 18)\n"
    "  --preset NAME          with --capture: H.264 preset, ultrafast to veryslow (default superfast)\n"
    "  --lossless             with --capture: FFV1 in .mkv, exact pixels\n"
    "  --duration SECONDS     with --capture: stop after this much show time\n"
    "  --resolution WxH|native\n"
    "                         draw every frame at W x H (320x200 to 3840x2160) or the desktop's size\n"
    "  --threads N            threads that share the drawing of a frame (default: every core)\n"
    "  --quiet                nothing of the log (nor the capture's progress) on standard error\n"
    "  --verbose              every log line on standard error, not only warnings and errors\n"
    "  --log FILE             also write the log to FILE\n"
    "  --help, --version\n";

[[noreturn]] void Fail(const char* format, const char* value)
{
    fprintf(stderr, "quellbrook: ");
    fprintf(stderr, format, value);
    fprintf(stderr, " (try --help)\n");
    exit(2);
}

int ParseInt(const char* text, int low, int high, int* value) { return ParseWhole(text, low, high, value); }

// WxH[:BITS]
int ParseMode(const char* text, PlatformOptions* o)
{
    // bits starts as "32", so a mode written without ":BITS" gets 32 bits; each part is copied
    // into its own 16-byte buffer, and a part of 16 characters or more is rejected rather than cut
    // short.
    char width[16], height[16], bits[16] = "32";
    const char* x = strchr(text, 'x');
    // Splits at the first 'x' and rejects an empty width such as "x768"; for example "1024x768:16"
    // gives width "1024", height "768" and bits "16".
    if (!x || x == text || (size_t)(x - text) >= sizeof width)
        return 0;
    memcpy(width, text, (size_t)(x - text));
    width[x - text] = 0;
    const char* colon = strchr(x + 1, ':');
    // With a colon, the height is the text between 'x' and the colon: in "1024x768:16" the colon
    // is at index 8 and x at index 4, so the length is 8 - 4 - 1 = 3.
    const size_t heightLength = colon ? (size_t)(colon - x - 1) : strlen(x + 1);
    if (heightLength == 0 || heightLength >= sizeof height)
        return 0;
    memcpy(height, x + 1, heightLength);
    height[heightLength] = 0;
    if (colon) {
        if (strlen(colon + 1) >= sizeof bits)
            return 0;
        strcpy(bits, colon + 1);
    }
    int w, h, b;
    // The frame (500 x 300) must fit in the mode.
    if (!ParseInt(width, 500, 8192, &w) || !ParseInt(height, 300, 8192, &h) || !ParseInt(bits, 16, 32, &b) ||
        (b != 16 && b != 24 && b != 32))
        return 0;
    // The options are written only once every part has parsed, so a rejected --fullscreen value
    // leaves the presets as they were.
    o->presetWidth = w;
    o->presetHeight = h;
    o->presetBits = b;
    o->presetMode = b == 16 ? FullScreen16 : b == 24 ? FullScreen24 : FullScreen32;
    return 1;
}

// "WxH" with each side inside its limits.
int ParseWxH(const char* text, int minWidth, int maxWidth, int minHeight, int maxHeight, int* width, int* height)
{
    const char* x = strchr(text, 'x');
    char w[16];
    if (!x || x == text || (size_t)(x - text) >= sizeof w)
        return 0;
    memcpy(w, text, (size_t)(x - text));
    w[x - text] = 0;
    // The width must fit in 16 characters; the height is everything after the first 'x'. The &&
    // skips the height when the width fails.
    return ParseInt(w, minWidth, maxWidth, width) && ParseInt(x + 1, minHeight, maxHeight, height);
}

// WxH for --size.
int ParseSize(const char* text, int* width, int* height) { return ParseWxH(text, 16, 8192, 16, 8192, width, height); }

// WxH within the frame limits, or native (-1 x -1).
int ParseResolution(const char* text, FrameRequest* r)
{
    if (!strcmp(text, "native")) {
        // -1 x -1 marks native, so that the desktop is measured when the frame size is chosen.
        r->width = r->height = -1;
        return 1;
    }
    return ParseWxH(text, minFrameWidth, maxFrameWidth, minFrameHeight, maxFrameHeight, &r->width, &r->height);
}

int ParseSeconds(const char* text, double* seconds)
{
    double t = 0.0;
    // ParseDecimal's range lets 0 through, and !(t > 0.0) then rejects it, so --duration 0 fails.
    if (!ParseDecimal(text, 0.0, 1e6, &t) || !(t > 0.0))
        return 0;
    *seconds = t;
    return 1;
}

int ParseShot(const char* text, ShotRequest* shot)
{
    // Splits at the first colon only, so "12.5:a:b.png" is 12.5 s into "a:b.png". The path must be
    // non-empty and fit in shot->path.
    const char* colon = strchr(text, ':');
    if (!colon || colon == text || !colon[1] || strlen(colon + 1) >= sizeof shot->path)
        return 0;
    char seconds[32];
    if ((size_t)(colon - text) >= sizeof seconds)
        return 0;
    memcpy(seconds, text, (size_t)(colon - text));
    seconds[colon - text] = 0;
    double t = 0.0;
    // Unlike --duration, 0 is accepted here: "0:first.png" saves the very first frame.
    if (!ParseDecimal(seconds, 0.0, 1e6, &t))
        return 0;
    shot->seconds = t;
    strcpy(shot->path, colon + 1);
    // main reads taken after the show: 0 means no frame reached the time, and a negative value
    // means the file could not be written.
    shot->taken = 0;
    return 1;
}

void PrintHelp(FILE* out)
{
    fputs(usageText, out);
    fputc('\n', out);
    PrintViewerHelp(out);
    fputc('\n', out);
    PrintKeyHelp(out);
}

// Paths named on the command line stay relative to where the program started.
const char* Absolute(const char* path, const char* base)
{
    // Absolute paths, null paths and a missing base come back unchanged. If malloc fails, the
    // relative path is returned as given.
    if (!path || path[0] == '/' || !base)
        return path;
    const size_t size = strlen(base) + strlen(path) + 2;
    char* full = (char*)malloc(size);
    if (!full)
        return path;
    // For example, base "/work" and "out.mkv" give "/work/out.mkv". main calls this before it
    // enters the data directory.
    snprintf(full, size, "%s/%s", base, path);
    return full;
}

// Closes the --log file. The log is written in place as the run goes (it is
// read while the show plays, and after a crash): one whose writing failed,
// or which holds nothing when emptyGoes, is removed. 0 when writing failed.
int CloseLogFile(const char* path, int emptyGoes)
{
    if (!logState.logFile)
        return 1;
    // In "w" mode the stream position is the number of bytes written, so it must be read before
    // fclose invalidates the stream.
    const long size = ftell(logState.logFile);
    // A success needs both a clean close and no write failure recorded in logState while the run
    // was logging.
    const int written = fclose(logState.logFile) == 0 && !logState.logFileFailed;
    logState.logFile = nullptr;
    // main passes emptyGoes 1 only when the capture fails to open, so an empty log from such a run
    // leaves no file behind.
    if (!written || (emptyGoes && size == 0))
        OutputFileRemoveInPlace(path);
    return written;
}

}  // namespace

// The order is: read the options, check how they combine, settle the clock and headless mode,
// anchor paths to the start directory, check the output files, enter the data directory, open the
// log and capture, run, then report. Exit codes are 2 for a bad option, 1 for a failed window or
// write, 130 for an interrupt, otherwise the run's or the capture's code.
int main(int argc, char** argv)
{
    // First of all: from here on Ctrl+C, SIGTERM and SIGHUP end the run cleanly.
    PlatformCatchInterrupt();
    InstallOutOfMemoryHandler();
    PlatformOptions& o = platformOptions;
    const char* dataDir = nullptr;
    int fps = 0, window = 0, fullscreen = 0, interlaced = 0;
    CaptureState& c = capture;
    int captureOptions = 0, scaleGiven = 0, sizeGiven = 0, repeat = 0, scalingGiven = 0, soundGiven = 0;
    // A crf of -1 means --crf was not given; the --lossless check below depends on that.
    c.scale = 2;
    c.crf = -1;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        // value() consumes the next argument by advancing i. An option that ends the command line
        // fails with code 2.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                Fail("option %s needs a value", arg);
            return argv[++i];
        };
        if (!strcmp(arg, "--help") || !strcmp(arg, "-h")) {
            PrintHelp(stdout);
            return 0;
        } else if (!strcmp(arg, "--version")) {
            printf("quellbrook 0.1.0\n");
            return 0;
        } else if (!strcmp(arg, "--window")) {
            window = 1;
        } else if (!strcmp(arg, "--fullscreen")) {
            const char* v = value();
            if (!ParseMode(v, &o))
                Fail("bad --fullscreen value '%s' (WxH[:BITS], at least 500x300, BITS 32, 24 or 16)", v);
            fullscreen = 1;
        } else if (!strcmp(arg, "--interlaced")) {
            interlaced = 1;
        } else if (!strcmp(arg, "--data")) {
            dataDir = value();
        } else if (!strcmp(arg, "--headless")) {
            o.headless = 1;
        } else if (!strcmp(arg, "--fps")) {
            const char* v = value();
            if (!ParseInt(v, 1, 1000, &fps))
                Fail("bad --fps value '%s' (1 to 1000)", v);
        } else if (!strcmp(arg, "--shot")) {
            const char* v = value();
            // maxShots bounds o.shots; the message's 64 has to agree with it.
            if (o.shotCount == maxShots)
                Fail("too many --shot options (at most 64), at '%s'", v);
            // The shot is parsed straight into the next free slot, and shotCount advances only
            // after it parses.
            if (!ParseShot(v, &o.shots[o.shotCount]))
                Fail("bad --shot value '%s' (SECONDS:FILE.png)", v);
            o.shotCount++;
        } else if (!strcmp(arg, "--benchmark")) {
            o.benchmark = 1;
        } else if (!strcmp(arg, "--repeat")) {
            const char* v = value();
            if (!ParseInt(v, 1, 100000, &repeat))
                Fail("bad --repeat value '%s' (1 to 100000)", v);
        } else if (!strcmp(arg, "--json")) {
            o.jsonPath = value();
        } else if (!strcmp(arg, "--capture")) {
            c.path = value();
            c.active = 1;
        } else if (!strcmp(arg, "--scale")) {
            const char* v = value();
            if (!ParseInt(v, 1, 8, &c.scale))
                Fail("bad --scale value '%s' (1 to 8)", v);
            scaleGiven = 1;
            captureOptions = 1;
        } else if (!strcmp(arg, "--size")) {
            const char* v = value();
            if (!ParseSize(v, &c.fitWidth, &c.fitHeight))
                Fail("bad --size value '%s' (WxH, each 16 to 8192)", v);
            sizeGiven = 1;
            captureOptions = 1;
        } else if (!strcmp(arg, "--crf")) {
            const char* v = value();
            if (!ParseInt(v, 0, 51, &c.crf))
                Fail("bad --crf value '%s' (0 to 51)", v);
            captureOptions = 1;
        } else if (!strcmp(arg, "--preset")) {
            c.preset = value();
            if (!VideoFilePresetKnown(c.preset))
                Fail("bad --preset value '%s' (ultrafast, superfast, veryfast, faster, fast, medium, slow,"
                     " slower or veryslow)", c.preset);
            captureOptions = 1;
        } else if (!strcmp(arg, "--lossless")) {
            c.lossless = 1;
            captureOptions = 1;
        } else if (!strcmp(arg, "--duration")) {
            const char* v = value();
            if (!ParseSeconds(v, &c.duration))
                Fail("bad --duration value '%s' (seconds above 0)", v);
            captureOptions = 1;
        } else if (!strcmp(arg, "--resolution")) {
            const char* v = value();
            if (!ParseResolution(v, &frameRequest))
                Fail("bad --resolution value '%s' (WxH from 320x200 to 3840x2160, or native)", v);
        } else if (!strcmp(arg, "--threads")) {
            const char* v = value();
            if (!ParseInt(v, 1, 64, &frameRequest.threads))
                Fail("bad --threads value '%s' (1 to 64)", v);
        } else if (!strcmp(arg, "--quiet")) {
            o.quiet = 1;
        } else if (!strcmp(arg, "--verbose")) {
            logState.verbose = 1;
        } else if (!strcmp(arg, "--log")) {
            o.logPath = value();
        } else if (const int taken = ParseViewerOption(argc, argv, &i)) {
            if (taken < 0)
                exit(2);
            // arg still names the option just taken, so these flags record which viewer options
            // were present for the checks that follow.
            if (!strcmp(arg, "--scaling"))
                scalingGiven = 1;
            else if (!strcmp(arg, "--volume") || !strcmp(arg, "--mute"))
                soundGiven = 1;
        } else {
            Fail("unknown option '%s'", arg);
        }
    }
    // Combinations are checked only after every option has been read, so the order on the command
    // line does not matter.
    if (window && fullscreen)
        Fail("%s", "--window and --fullscreen exclude each other");
    if (o.quiet && logState.verbose)
        Fail("%s", "--quiet and --verbose exclude each other");
    if (fullscreen && (o.headless || o.benchmark))
        Fail("%s", "--fullscreen needs a display: not with --headless or --benchmark");
    if (repeat && !o.benchmark)
        Fail("%s", "--repeat needs --benchmark");
    if (o.jsonPath && !o.benchmark)
        Fail("%s", "--json needs --benchmark");
    if (captureOptions && !c.active)
        Fail("%s", "--scale, --size, --crf, --preset, --lossless and --duration need --capture");
    if (scaleGiven && sizeGiven)
        Fail("%s", "--scale and --size exclude each other");
    // c.crf >= 0 holds only when --crf was given, because it starts at -1.
    if (c.lossless && (c.crf >= 0 || c.preset))
        Fail("%s", "--crf and --preset are for H.264, not with --lossless");
    if (c.active && (window || fullscreen || o.benchmark))
        Fail("%s", "--capture runs headless: not with --window, --fullscreen or --benchmark");
    if (window && (o.headless || o.benchmark))
        Fail("%s", "--window needs a display: not with --headless or --benchmark");
    if (scalingGiven && (o.headless || o.benchmark || c.active))
        Fail("%s", "--scaling is for a display: not with --headless, --benchmark or --capture");
    if (soundGiven && (o.headless || o.benchmark || c.active))
        Fail("%s", "--volume and --mute are for the sound device: not with --headless, --benchmark or --capture");
    if (showLoop.rounds && !showLoop.enabled)
        Fail("%s", "--rounds needs --loop");
    // Frames drawn at another size are captured at that size unless asked otherwise.
    if (c.active && frameRequest.width != 0 && !scaleGiven && !sizeGiven)
        c.scale = 1;
    // This runs before the generic headless default below, so a capture gets 60 fps while plain
    // --headless gets 25.
    if (c.active) {
        // The show runs as it would live at that frame rate, with no window.
        o.headless = 1;
        if (fps == 0)
            fps = 60;
        c.framesPerSecond = fps;
        c.quiet = o.quiet;
    }

    if (o.benchmark) {
        o.headless = 1;
        if (fps == 0)           // --fps samples the show more coarsely
            fps = 25;
    }
    if (o.headless && fps == 0)
        fps = 25;
    // A full-screen mode set by ParseMode is kept. Otherwise a window, interlacing or headless
    // mode makes the run windowed.
    if (!fullscreen && (window || interlaced || o.headless))
        o.presetMode = Windowed;
    o.presetInterlaced = interlaced;
    SetWorkerCount(frameRequest.threads);
    // A live run keeps the real clock (the music plays in real time): --fps only caps it.
    if (o.headless) {
        // Headless runs step show time by 1/fps for each frame, so their output does not depend on
        // how fast the machine is.
        PlatformSetVirtualClock(fps);
    } else {
        PlatformSetVirtualClock(0);
        PlatformSetFrameCap(fps);
    }
    // headless is already set for --capture and --benchmark here, so those runs never open the
    // sound device.
    AudioDisableDevice(o.headless);

    // This is read before chdir(dataDir), so every path named on the command line is anchored to
    // where the program was started.
    char* startDir = getcwd(nullptr, 0);
    SetShadowMapDirectory(startDir);
    o.logPath = Absolute(o.logPath, startDir);
    o.jsonPath = Absolute(o.jsonPath, startDir);
    c.path = Absolute(c.path, startDir);
    for (int i = 0; i < o.shotCount; i++) {
        const char* full = Absolute(o.shots[i].path, startDir);
        // The resolved path goes back into the shot's fixed buffer; one that no longer fits ends
        // the run before anything is played.
        if (strlen(full) >= sizeof o.shots[i].path)
            Fail("--shot path too long: '%s'", full);
        if (full != o.shots[i].path)
            strcpy(o.shots[i].path, full);
    }
    // Every file the run will write is checked now, not after the show.
    {
        char why[600];
        for (int i = 0; i < o.shotCount; i++)
            if (!PlatformCheckOutputPath(o.shots[i].path, why, sizeof why))
                Fail("--shot: %s", why);
        if (o.jsonPath && !PlatformCheckOutputPath(o.jsonPath, why, sizeof why))
            Fail("--json: %s", why);
    }
    viewer.startDir = startDir;
    // Without --data, the installed data directory is used; if that is null too, the run stays in
    // the start directory.
    if (!dataDir)
        dataDir = InstalledDataDir();
    if (dataDir && chdir(dataDir) != 0)
        Fail("cannot enter the data directory '%s'", dataDir);
    ApplyVolume();
    InstallRememberedChoice(viewer.resetSettings);
    logState.mirrorToStderr = !o.quiet;
    if (o.logPath) {
        // The log path is absolute by now, so opening it after the chdir still writes where the
        // program was started.
        logState.logFile = fopen(o.logPath, "w");
        if (!logState.logFile)
            Fail("cannot write the log file '%s'", o.logPath);
    }

    if (c.active) {
        char error[512];
        if (!CaptureOpen(error, sizeof error)) {
            CloseLogFile(o.logPath, 1);
            fprintf(stderr, "quellbrook: %s\n", error);
            // An open failure caused by writing exits with 1; any other failure is treated as a
            // bad option and exits with 2.
            return c.writeFailed ? 1 : 2;
        }
    }

    // --repeat has already been checked to need --benchmark, so only benchmarks reach
    // RunRepeatedShow.
    int code = repeat ? RunRepeatedShow(repeat, fps, stdout) : RunShell();
    if (c.active) {
        const int captured = CaptureClose();
        // A nonzero code from closing the capture replaces the show's code.
        if (captured)
            code = captured;
    }
    PlatformShutdown();
    // The window failure is reported after PlatformShutdown, with a hint that --headless needs no
    // window.
    if (shell.windowFailed) {
        fprintf(stderr, "quellbrook: %s; use --headless to run without one\n", PlatformLastError());
        return 1;
    }
    if (viewer.startError[0]) {
        // Nothing was played: one line and the code of a bad option.
        CloseLogFile(o.logPath, 0);
        fprintf(stderr, "quellbrook: %s\n", viewer.startError);
        free(startDir);
        return 2;
    }
    // A capture does not end with 130; its own code stands even after Ctrl+C.
    const int interrupted = !c.active && PlatformInterrupted();
    // A file that could not be written spoils nothing of the show: one line
    // each, after it, and code 1.
    int writeFailed = 0;
    // Shots are not reported after an interrupt, since the show did not reach its end.
    for (int i = 0; i < o.shotCount && !interrupted; i++) {
        if (!o.shots[i].taken) {
            fprintf(stderr, "quellbrook: no frame at or after %g s for %s (the show ended before it)\n",
                    o.shots[i].seconds, o.shots[i].path);
            // A missing shot gives 1 only when no earlier nonzero code is set.
            code = code ? code : 1;
        } else if (o.shots[i].taken < 0) {
            fprintf(stderr, "quellbrook: cannot write '%s'\n", o.shots[i].path);
            writeFailed = 1;
        }
    }
    if (o.benchmark) {
        PrintBenchmarkTable(stdout);
        // The fflush forces out buffered figures, so a full disk or a closed pipe on standard
        // output is caught here.
        if (fflush(stdout) != 0 || ferror(stdout)) {
            fprintf(stderr, "quellbrook: cannot write the figures to standard output\n");
            writeFailed = 1;
        }
        if (o.jsonPath && !WriteBenchmarkJson(o.jsonPath)) {
            fprintf(stderr, "quellbrook: cannot write '%s'\n", o.jsonPath);
            writeFailed = 1;
        }
    }
    // The log is closed last, after everything that could still log has run.
    if (!CloseLogFile(o.logPath, 0)) {
        fprintf(stderr, "quellbrook: cannot write the log file '%s'\n", o.logPath);
        writeFailed = 1;
    }
    free(startDir);
    if (interrupted) {
        fprintf(stderr, "quellbrook: interrupted\n");
        return 130;
    }
    // A write failure turns a clean 0 into 1, but a nonzero code from the show or the capture is
    // kept.
    return code == 0 && writeFailed ? 1 : code;
}
