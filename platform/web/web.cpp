// The web platform: the narrow platform interface over the page (see
// imports.h and quellbrook.js). The page always plays in a window (its
// canvas), so the full-screen display device of the native build is absent;
// the browser's own full screen is the page's business.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/audio.h"
#include "platform/dialog.h"
#include "platform/keys.h"
#include "platform/mp3.h"
#include "platform/picture.h"
#include "platform/platform.h"
#include "platform/runtime.h"
#include "platform/videofile.h"
#include "platform/viewer.h"
#include "platform/web/imports.h"

namespace {

struct WebState {
    int windowOpen;
    int frameCap;
    double lastBreath;
    std::vector<uint8_t> rgba;
    int audioDisabled;
    int audioReady;
    int deviceOpens;
    uint32_t stream;            // the track opened last (1-based), 0 none
    double streamFrames;
    uint64_t nextStart;
    int playing;
};
WebState web;

// 32-bit pixels (red in bits 16..23) into the page's red, green, blue, alpha.
const uint8_t* ToRgba(const uint32_t* pixels, int width, int rows, int pitchBytes)
{
    web.rgba.resize((size_t)width * (size_t)rows * 4);
    uint8_t* out = web.rgba.data();
    for (int y = 0; y < rows; y++) {
        const uint32_t* row = (const uint32_t*)((const uint8_t*)pixels + (size_t)y * (size_t)pitchBytes);
        for (int x = 0; x < width; x++, out += 4) {
            const uint32_t p = row[x];
            out[0] = (uint8_t)(p >> 16);
            out[1] = (uint8_t)(p >> 8);
            out[2] = (uint8_t)p;
            out[3] = 255;
        }
    }
    return web.rgba.data();
}

// While the show prepares or a seek replays it, the page gets a turn every
// few milliseconds: its progress bar moves and it answers at once.
void GiveTurn()
{
    constexpr double sliceMs = 25.0;
    if (QbNow() - web.lastBreath < sliceMs)
        return;
    QbBreathe();
    web.lastBreath = QbNow();
}

}  // namespace

// ---- Window, events, boxes ----

int PlatformOpenWindow(const char*, int, int)
{
    QbOptionsAccepted();
    web.windowOpen = !platformOptions.headless;
    return 1;
}
void PlatformCloseWindow() { web.windowOpen = 0; }
void PlatformShowWindow() { }
void PlatformSetWindowClientSize(int, int) { }
void PlatformCentreWindow(int, int) { }
void PlatformGetWindowRect(int rect[4])
{
    rect[0] = rect[1] = 0;
    QbScreenSize(&rect[2], &rect[3]);
}
void PlatformSetWindowRect(const int[4]) { }
void PlatformPlaceWindow(const int[4]) { }     // the page places its canvas itself
void PlatformPresentAgain() { }                // the canvas keeps the last picture by itself
int PlatformRendererInfo(char*, size_t, int*) { return 0; }
void PlatformShowCursor(int) { }
int PlatformHasDisplay() { return !platformOptions.headless; }
int PlatformDesktopSize(int* width, int* height)
{
    QbScreenSize(width, height);
    return *width > 0 && *height > 0;
}
const char* PlatformLastError() { return "the page has no canvas"; }
void PlatformShutdown() { QbAudioStop(); }
int PlatformPollEvent(PlatformEvent* event)
{
    *event = EventNone;
    return 0;
}
int PlatformMessageBox(const char* text, const char* caption, int)
{
    char line[600];
    const int n = snprintf(line, sizeof line, "%s: %s\n", caption, text);
    QbLog(line, n < (int)sizeof line ? n : (int)sizeof line - 1);
    return 1;
}
int PlatformWindowFactor(int, int) { return 1; }

// ---- Presentation ----

void PlatformPresentWindow(const uint32_t* pixels, int width, int rows, int pitchBytes)
{
    if (!web.windowOpen)
        return;
    const ViewerPlatform& v = viewerPlatform;
    const char* overlay = v.overlayOn ? v.overlayText : "";
    const char* notice = PlatformWallSeconds() < v.noticeUntil ? v.noticeText : "";
    QbShowState(v.partStartMs, v.showMs, v.part, v.paused, v.volume, v.muted);
    QbPresent(ToRgba(pixels, width, rows, pitchBytes), width, rows, overlay, notice);
}

int PlatformCreateDisplayDevice() { return ResultFailed; }
int PlatformSetExclusive(int) { return ResultFailed; }
int PlatformSetDisplayMode(int, int, int) { return ResultFailed; }
void PlatformRestoreDisplayMode() { }
int PlatformCreateFlipChain(PlatformSurface**) { return ResultFailed; }
int PlatformGetBackBuffer(PlatformSurface*, PlatformSurface**) { return ResultFailed; }
int PlatformDescribeSurface(PlatformSurface*, SurfaceDesc*) { return ResultFailed; }
void* PlatformLockSurface(PlatformSurface*) { return nullptr; }
void PlatformUnlockSurface(PlatformSurface*) { }
int PlatformFlip(PlatformSurface*) { return ResultFailed; }
int PlatformFillSurface(PlatformSurface*) { return ResultFailed; }
int PlatformRestoreSurface(PlatformSurface*) { return ResultFailed; }
int PlatformReleaseSurface(PlatformSurface*) { return 0; }
int PlatformReleaseDisplayDevice() { return 0; }
void PlatformSimulateSurfaceLoss(int) { }

int PlatformWritePng(const char* path, const uint32_t* pixels, int width, int height, int pitchBytes)
{
    if (!path || !pixels || width <= 0 || height <= 0 || pitchBytes < width * 4)
        return 0;
    return QbSavePng(path, ToRgba(pixels, width, height, pitchBytes), width, height);
}

// ---- The process around the show ----

void PlatformCatchInterrupt() { }
int PlatformInterrupted() { return 0; }
void PlatformSetFrameCap(int framesPerSecond) { web.frameCap = framesPerSecond; }
uint32_t PlatformFrameCapDelay() { return 0; }

// Live, every frame waits for the page's next animation frame; on the virtual
// clock the frames follow each other, with a breath for the page now and then.
void PlatformFrameCapWait()
{
    if (PlatformVirtualFps() == 0) {
        QbNextFrame();
        web.lastBreath = QbNow();
        return;
    }
    const double now = QbNow();
    if (now - web.lastBreath > 100.0) {
        QbBreathe();
        web.lastBreath = QbNow();
    }
}

// Without JSPI the page runs the asyncify copy of the program (asyncify.js),
// which keeps its call stack here while it waits in QbNextFrame or QbBreathe;
// the header is asyncify's {next free byte, end} pair. That stack takes 440
// bytes; 4 KiB leaves room for deeper callers (an overflow traps). Exported as
// an address by the linker: an exported function would run the constructors
// and destructors around every call.
struct AsyncifyData {
    uint8_t* next;
    uint8_t* end;
    alignas(8) uint8_t stack[4096];
};
extern "C" AsyncifyData QbAsyncifyData;
AsyncifyData QbAsyncifyData = {QbAsyncifyData.stack, QbAsyncifyData.stack + sizeof QbAsyncifyData.stack, {}};

int PlatformCheckOutputPath(const char*, char*, size_t) { return 1; }
int PlatformCheckInputFile(const char* path, char* error, size_t size)
{
    FILE* file = fopen(path, "rb");
    if (!file) {
        snprintf(error, size, "cannot read '%s'", path);
        return 0;
    }
    fclose(file);
    return 1;
}
const char* PlatformVideoDriverName() { return platformOptions.headless ? "none" : "canvas"; }
const char* PlatformAudioDriverName() { return web.audioReady ? "Web Audio" : "none"; }
const char* PlatformPixelFormatName(int) { return "RGBA8888"; }
int PlatformCheckPixelFormatChoice(int, char*, size_t) { return 1; }

// ---- Dialogs: the page never shows the setup dialog ----

int PlatformRunModalDialog(DialogModel* model, DialogCommandProc, int, int cancelId)
{
    model->result = cancelId;
    return cancelId;
}
int PlatformDisplayResolutions(int (*)[2], int) { return 0; }
void PlatformShowLoadingBox(const char*, const char*) { }
void PlatformCloseLoadingBox() { }
void PlatformSetMainWindowIcon() { }

// ---- Keys ----

int PlatformOpenKeyboard() { return !platformOptions.headless; }
int PlatformReadKeys(uint8_t keyState[256])
{
    GiveTurn();
    return web.windowOpen && QbReadKeys(keyState);
}
int PlatformKeyCode(int) { return 0; }
int PlatformTakeSeekRequest(int* part, double* seconds) { return QbTakeSeek(part, seconds); }
int PlatformTakeVolumeRequest(int* volume, int* muted) { return QbTakeVolume(volume, muted); }

// ---- Pictures ----

int PlatformJpegSize(const uint8_t* data, uint32_t size, int* width, int* height)
{
    GiveTurn();
    return QbJpegHeader(data, size, width, height);
}
int PlatformDecodeJpeg(const uint8_t* data, uint32_t size, uint8_t* rgba, int width, int height)
{
    const int clean = QbJpegDecode(data, size, rgba, width, height);
    GiveTurn();
    return clean;
}

// ---- Music: the page decodes the three tracks ahead and plays them ----

uint32_t AudioGetVersion() { return audioVersion; }
int AudioInit(int, int)
{
    if (web.audioDisabled)
        return 0;
    if (!web.audioReady)
        web.deviceOpens++;
    web.audioReady = 1;
    return 1;
}
void AudioFree()
{
    QbAudioStop();
    web.audioReady = 0;
}
int AudioStart()
{
    QbAudioPause(0);
    return 1;
}
int AudioStop()
{
    QbAudioStop();
    web.playing = 0;
    return 1;
}
int AudioPause()
{
    QbAudioPause(1);
    return 1;
}
uint32_t AudioStreamCreateFile(const char* path)
{
    double frames = 0;
    const int track = QbAudioOpen(path, &frames);
    if (track <= 0)
        return 0;
    web.stream = (uint32_t)track;
    web.streamFrames = frames;
    return web.stream;
}
void AudioStreamFree(uint32_t stream)
{
    if (stream && stream == web.stream) {
        QbAudioStop();
        web.stream = 0;
        web.playing = 0;
    }
}
uint64_t AudioStreamGetLength(uint32_t stream) { return stream == web.stream ? (uint64_t)web.streamFrames * 4 : 0; }
int AudioStreamPlay(uint32_t stream, int, int)
{
    if (!stream || stream != web.stream)
        return 0;
    // Headless runs never sound, as the native build opens no device then.
    if (web.audioReady) {
        const double frames = web.streamFrames > 0 ? web.streamFrames : 1;
        const double start = (double)(web.nextStart % (uint64_t)frames);
        QbAudioPlay((int)stream, start);
        web.playing = 1;
    }
    return 1;
}
int AudioChannelSetSync(uint32_t, int, uint64_t, AudioSyncProc, void*) { return 1; }
void AudioRender(int16_t* out, size_t frames) { memset(out, 0, frames * 4); }
uint64_t AudioStreamPosition(uint32_t stream)
{
    return stream && stream == web.stream && web.playing ? (uint64_t)QbAudioPosition() : 0;
}
size_t AudioStreamWaitDecoded(uint32_t, size_t) { return 0; }
int AudioDeviceOpens() { return web.deviceOpens; }
int AudioDeviceLost() { return 0; }
void AudioDisableDevice(int disabled) { web.audioDisabled = disabled; }
void AudioSetGain(int volume, int muted) { QbAudioGain(muted ? 0.0 : volume / 100.0); }
void AudioSetNextStreamStart(uint64_t frame) { web.nextStart = frame; }

const char* Mp3DecoderName() { return "the page's mpg123 (a Web Worker)"; }

// ---- No video files in the page ----

int VideoFilePresetKnown(const char*) { return 0; }
