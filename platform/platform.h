// The narrow platform interface: everything the show needs from the operating
// system (window, messages, ticks, display surfaces, keys, sound, message boxes).
// Only platform/*.cpp include SDL; the engine sees these plain calls.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- Launch options (set once by main before anything else runs) ----

constexpr int maxShots = 64;

struct ShotRequest {
    double seconds;             // show time, counted from the first rendered frame
    char path[512];
    int taken;                  // 1 saved, -1 could not be written
};

struct PlatformOptions {
    int headless;               // no window, no sound, no keys
    int virtualFps;             // > 0: each rendered frame advances the ticks by 1000/N ms
    int presetMode;             // -1: ask (setup dialog); else a VideoMode value
    int presetWidth, presetHeight, presetBits;
    int presetInterlaced;
    int benchmark;
    int quiet;                  // no log mirror on standard error
    const char* logPath;
    const char* jsonPath;
    ShotRequest shots[maxShots];
    int shotCount;
};
extern PlatformOptions platformOptions;

// ---- Ticks ----

// Milliseconds, like GetTickCount: the real clock, or the virtual clock when
// PlatformSetVirtualClock was given N > 0.
uint32_t PlatformTicks();
void PlatformSetVirtualClock(int framesPerSecond);
// One rendered frame: the virtual clock moves to frame k+1 (k * 1000 / N ms,
// computed from the frame count so that nothing drifts). No effect otherwise.
void PlatformAdvanceVirtualClock();
// Holds the tick count at a given value until called again (tests).
void PlatformSetManualTicks(uint32_t ticks);
// Wall-clock seconds for measurements only (never steers the show).
double PlatformWallSeconds();
long long PlatformResidentBytes();      // resident memory of this process, -1 if unknown
int PlatformOpenFiles();                // open file descriptors of this process, -1 if unknown

// ---- Main window and its events ----

// Creates the hidden main window. Headless: no window, returns 1.
// 0 when no display can be opened; PlatformLastError says why.
int PlatformOpenWindow(const char* title, int width, int height);
void PlatformCloseWindow();
void PlatformShowWindow();
void PlatformSetWindowClientSize(int width, int height);     // a comfortable whole multiple, centred
void PlatformCentreWindow(int width, int height);
void PlatformGetWindowRect(int rect[4]);                     // x, y, width, height
void PlatformSetWindowRect(const int rect[4]);
void PlatformShowCursor(int show);
int PlatformHasDisplay();
// The desktop's size in pixels; 0 when there is no display (headless or none).
int PlatformDesktopSize(int* width, int* height);
const char* PlatformLastError();
void PlatformShutdown();

enum PlatformEvent : int {
    EventNone = 0,
    EventClose,             // the window's close button
    EventActivate,
    EventDeactivate,
    EventPaint,
    EventMouseMove,         // the cursor moved over the window
    EventSurfacesLost,      // the renderer lost its textures
};
// Takes one pending event; 0 when the queue is empty.
int PlatformPollEvent(PlatformEvent* event);

enum MessageBoxIcon { BoxPlain = 0, BoxError = 1 };
// Modal box when there is a display; standard error otherwise, or when the
// environment variable QB_NONINTERACTIVE is set. Returns 1 (OK).
int PlatformMessageBox(const char* text, const char* caption, int icon);

// ---- Windowed presentation ----

// Stretches width x rows 32-bit pixels (red in bits 16..23) over the client area.
void PlatformPresentWindow(const uint32_t* pixels, int width, int rows, int pitchBytes);

// ---- Full-screen "display mode": a back buffer in a 16/24/32-bit format,
// shown scaled on the real display with its aspect kept and black borders ----

enum PlatformResult : int {
    ResultOk = 0,
    ResultFailed,
    ResultSurfaceLost,
    ResultStillDrawing,
};

struct PlatformSurface;

struct SurfaceDesc {
    int width, height;
    int pitch;                  // bytes per row
    int bits;
    uint32_t redMask, greenMask, blueMask;
};

int PlatformCreateDisplayDevice();                          // ResultOk or ResultFailed
int PlatformSetExclusive(int fullScreen);
int PlatformSetDisplayMode(int width, int height, int bits);
void PlatformRestoreDisplayMode();
// A primary surface with one attached back buffer.
int PlatformCreateFlipChain(PlatformSurface** primary);
int PlatformGetBackBuffer(PlatformSurface* primary, PlatformSurface** backBuffer);
int PlatformDescribeSurface(PlatformSurface* surface, SurfaceDesc* desc);
void* PlatformLockSurface(PlatformSurface* surface);        // null on failure
void PlatformUnlockSurface(PlatformSurface* surface);
int PlatformFlip(PlatformSurface* primary);
int PlatformFillSurface(PlatformSurface* surface);          // colour 0
int PlatformRestoreSurface(PlatformSurface* surface);
int PlatformReleaseSurface(PlatformSurface* surface);       // remaining references
int PlatformReleaseDisplayDevice();                         // remaining references
// What the renderer's reset events do, for tests: the surfaces are lost.
void PlatformSimulateSurfaceLoss(int deviceReset);

// ---- Files ----

// 8-bit RGB PNG of width x height pixels (red in bits 16..23). 1 on success.
int PlatformWritePng(const char* path, const uint32_t* pixels, int width, int height, int pitchBytes);

// The keyboard (platform/keys.h) and the music player (platform/audio.h)
// have their own headers.
