// Capture: the show believes it runs live at N frames per second (the
// virtual clock), each frame it renders is taken after RenderFrame, scaled
// with sharp pixels and written; the music events become a soundtrack in
// which video frame k owns the samples [k * 44100 / N, (k + 1) * 44100 / N).
#include "app/capture.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "app/demo.h"
#include "app/messages.h"
#include "app/music.h"
#include "core/log.h"
#include "platform/mp3.h"
#include "platform/platform.h"
#include "platform/videofile.h"
#include "scene/scene.h"

CaptureState capture;

namespace {

volatile sig_atomic_t captureInterrupted;

void OnInterrupt(int) { captureInterrupted = 1; }

// The frame size the show renders at (a setting that is fixed before loading).
constexpr int showWidth = 500, showHeight = 300;

void ClearBar(CaptureState* c)
{
    if (c->barShown) {
        fputs("\r\033[K", stderr);
        fflush(stderr);
        c->barShown = 0;
    }
}

void OnMusicEvent(int event, int track, int paused)
{
    CaptureState* c = &capture;
    // Log lines follow a music change: they start on a clean line.
    ClearBar(c);
    switch (event) {
    case MusicStarted: {
        Mp3Close(c->decoder);
        c->decoder = nullptr;
        c->paused = paused;
        if (track < 1 || track > 3)
            break;
        const char* name = settings.musicFile[track - 1];
        c->decoder = Mp3Open(name);
        // After a seek the track starts where the show stands in it.
        if (c->decoder && musicStartFrame && Mp3LengthFrames(c->decoder))
            Mp3Seek(c->decoder, musicStartFrame % Mp3LengthFrames(c->decoder));
        if (!c->decoder)
            LogPrintf("Capture: %s cannot be decoded, its part is silent\n", name);
        else
            LogPrintf("Capture: %s starts with frame %lld (%.3f s)\n", name, (long long)c->framesDone,
                      (double)c->framesDone / c->framesPerSecond);
        break;
    }
    case MusicStopped:
        Mp3Close(c->decoder);
        c->decoder = nullptr;
        break;
    case MusicPauseToggled:
        c->paused = paused;
        break;
    default:
        break;
    }
}

// The sound of frame k: the current track from where it stands, looping.
void WriteSound(CaptureState* c, int64_t k)
{
    const int64_t start = CaptureSampleStart(k, c->framesPerSecond, mp3Rate);
    const int64_t end = CaptureSampleStart(k + 1, c->framesPerSecond, mp3Rate);
    const size_t count = (size_t)(end - start);
    c->sound.assign(count * 2, 0);
    if (c->decoder && !c->paused) {
        size_t done = 0;
        int rewound = 0;
        while (done < count) {
            const size_t got = Mp3Read(c->decoder, c->sound.data() + done * 2, count - done);
            if (got) {
                done += got;
                rewound = 0;
                continue;
            }
            if (rewound) {
                // Nothing to decode even from the start: silence from here.
                Mp3Close(c->decoder);
                c->decoder = nullptr;
                break;
            }
            Mp3Rewind(c->decoder);
            rewound = 1;
        }
    }
    if (!VideoFileWriteSound(c->file, c->sound.data(), count))
        c->writeFailed = 1;
}

int64_t ShowFrames(int framesPerSecond)
{
    double ms = 27000.0;
    for (const SceneInfo* part : { &zoomerScene, &scene01, &scene02, &scene03 })
        if (part->lastFrame > part->firstFrame)
            ms += (double)(part->lastFrame - part->firstFrame) * 40.0;
    // About one more frame at each of the four part changes.
    return (int64_t)std::ceil(ms * framesPerSecond / 1000.0) + 4;
}

void Clock(char* out, size_t size, double seconds)
{
    const long s = (long)std::max(0.0, std::round(seconds));
    if (s >= 3600)
        snprintf(out, size, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        snprintf(out, size, "%ld:%02ld", s / 60, s % 60);
}

void ShowProgress(CaptureState* c, int last)
{
    if (c->quiet)
        return;
    const double now = PlatformWallSeconds();
    const double wall = std::max(now - c->wallStart, 1e-6);
    const int64_t total = std::max(c->framesTotal, c->framesDone);
    const double fraction = total ? (double)c->framesDone / (double)total : 1.0;
    const double speed = (double)c->framesDone / c->framesPerSecond / wall;
    const double left = c->framesDone ? wall / (double)c->framesDone * (double)(total - c->framesDone) : 0.0;
    char leftText[32];
    Clock(leftText, sizeof leftText, left);
    if (c->barOnTerminal) {
        if (!last && now - c->lastDraw < 0.2)
            return;
        c->lastDraw = now;
        char bar[31];
        const int filled = (int)(fraction * 30.0);
        for (int i = 0; i < 30; i++)
            bar[i] = i < filled ? '#' : '.';
        bar[30] = 0;
        fprintf(stderr, "\r\033[Kcapture [%s] %lld/%lld frames  %.2fx real time  %s left", bar,
                (long long)c->framesDone, (long long)total, speed, leftText);
        fflush(stderr);
        c->barShown = 1;
        return;
    }
    // Not a terminal: one line per tenth.
    const int tenth = (int)(fraction * 10.0);
    if (tenth <= c->lastTenth && !(last && tenth < 10))
        return;
    c->lastTenth = tenth;
    fprintf(stderr, "capture: %d%% (%lld/%lld frames), %.2fx real time, %s left\n", (int)(fraction * 100.0),
            (long long)c->framesDone, (long long)total, speed, leftText);
}

}  // namespace

void CaptureLayout(CaptureState* c, int sourceWidth, int sourceHeight)
{
    if (c->fitWidth > 0) {
        c->outWidth = c->fitWidth;
        c->outHeight = c->fitHeight;
        const double factor = std::min((double)c->fitWidth / sourceWidth, (double)c->fitHeight / sourceHeight);
        c->innerWidth = std::clamp((int)std::lround(sourceWidth * factor), 1, c->fitWidth);
        c->innerHeight = std::clamp((int)std::lround(sourceHeight * factor), 1, c->fitHeight);
    } else {
        const int k = std::max(c->scale, 1);
        c->outWidth = c->innerWidth = sourceWidth * k;
        c->outHeight = c->innerHeight = sourceHeight * k;
    }
    c->innerX = (c->outWidth - c->innerWidth) / 2;
    c->innerY = (c->outHeight - c->innerHeight) / 2;
    c->picture.assign((size_t)c->outWidth * (size_t)c->outHeight, 0);
    c->sourceWidth = c->sourceRows = 0;
}

void CaptureScale(CaptureState* c, const uint32_t* plane, int width, int rows, int pitchBytes)
{
    if (width != c->sourceWidth || rows != c->sourceRows) {
        // Nearest source pixel: whole factors repeat each pixel exactly; a
        // half-height (interlaced) frame is stretched over the full height.
        c->sourceWidth = width;
        c->sourceRows = rows;
        c->sourceColumn.resize((size_t)c->innerWidth);
        c->sourceRow.resize((size_t)c->innerHeight);
        for (int x = 0; x < c->innerWidth; x++)
            c->sourceColumn[(size_t)x] = (int)((int64_t)x * width / c->innerWidth);
        for (int y = 0; y < c->innerHeight; y++)
            c->sourceRow[(size_t)y] = (int)((int64_t)y * rows / c->innerHeight);
    }
    const int* column = c->sourceColumn.data();
    for (int y = 0; y < c->innerHeight; y++) {
        uint32_t* out = c->picture.data() + (size_t)(c->innerY + y) * (size_t)c->outWidth + c->innerX;
        const int sy = c->sourceRow[(size_t)y];
        if (y > 0 && sy == c->sourceRow[(size_t)y - 1]) {
            memcpy(out, out - c->outWidth, (size_t)c->innerWidth * 4);
            continue;
        }
        const uint32_t* in = (const uint32_t*)((const uint8_t*)plane + (size_t)sy * (size_t)pitchBytes);
        // The fourth byte is no colour: written as zero.
        for (int x = 0; x < c->innerWidth; x++)
            out[x] = in[column[x]] & 0x00FFFFFFu;
    }
}

int CaptureOpen(char* error, size_t errorSize)
{
    CaptureState* c = &capture;
    CaptureLayout(c, showWidth, showHeight);
    VideoFileOptions options{};
    options.width = c->outWidth;
    options.height = c->outHeight;
    options.framesPerSecond = c->framesPerSecond;
    options.lossless = c->lossless;
    options.crf = c->crf;
    options.sampleRate = mp3Rate;
    c->file = VideoFileOpen(c->path, &options, error, errorSize);
    if (!c->file)
        return 0;
    c->framesDone = 0;
    c->durationFrames = 0;
    if (c->duration > 0.0)
        c->durationFrames = std::max<int64_t>(1, (int64_t)std::ceil(c->duration * c->framesPerSecond - 1e-9));
    c->lastTenth = 0;
    c->barOnTerminal = isatty(2);
    musicEventHook = OnMusicEvent;
    // Ctrl+C ends the show like its last frame, so the file gets its index;
    // a second one ends the program at once.
    struct sigaction action{};
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return 1;
}

void CaptureFrame()
{
    CaptureState* c = &capture;
    if (!c->file)
        return;
    const int64_t k = c->framesDone;
    if (k == 0) {
        c->wallStart = PlatformWallSeconds();
        c->framesTotal = ShowFrames(c->framesPerSecond);
        if (c->durationFrames)
            c->framesTotal = std::min(c->framesTotal, c->durationFrames);
        LogPrintf("Capturing to %s: %d x %d, %d fps, %s and %s\n", c->path, c->outWidth, c->outHeight,
                  c->framesPerSecond, VideoFileVideoCodec(c->file), VideoFileSoundCodec(c->file));
    }
    if (frame.frameBuffer) {
        CaptureScale(c, frame.frameBuffer, frame.frameWidth, frame.frameHeight, frame.frameStride);
        if (!VideoFileWriteFrame(c->file, c->picture.data(), c->outWidth * 4))
            c->writeFailed = 1;
    }
    WriteSound(c, k);
    c->framesDone = k + 1;
    ShowProgress(c, 0);
    if (c->writeFailed || captureInterrupted || (c->durationFrames && c->framesDone >= c->durationFrames))
        PostWindowMessage(WM_CLOSE, 0);
}

int CaptureClose()
{
    CaptureState* c = &capture;
    musicEventHook = nullptr;
    // The bar stays with its final figures.
    if (c->framesDone)
        ShowProgress(c, 1);
    if (c->barShown) {
        fputc('\n', stderr);
        c->barShown = 0;
    }
    Mp3Close(c->decoder);
    c->decoder = nullptr;
    char error[256];
    const int closed = VideoFileClose(c->file, error, sizeof error);
    c->file = nullptr;
    const char* reason = c->writeFailed || !closed ? (error[0] ? error : "writing failed") : nullptr;
    if (reason) {
        fprintf(stderr, "quellbrook: %s: %s\n", c->path, reason);
        return 1;
    }
    const double seconds = (double)c->framesDone / c->framesPerSecond;
    if (captureInterrupted) {
        fprintf(stderr, "quellbrook: interrupted; %s holds the first %lld frames (%.2f s)\n", c->path,
                (long long)c->framesDone, seconds);
        return 130;
    }
    if (!c->quiet)
        fprintf(stderr, "quellbrook: wrote %lld frames (%.2f s) to %s\n", (long long)c->framesDone, seconds,
                c->path);
    return 0;
}
