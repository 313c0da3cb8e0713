// Capture: the show believes it runs live at N frames per second (the
// virtual clock), each frame it renders is taken after RenderFrame, scaled
// with sharp pixels and written; the music events become a soundtrack in
// which video frame k owns the samples [k * 44100 / N, (k + 1) * 44100 / N).
// The show's thread only copies: scaling, conversion and encoding run on the
// writer thread, frame after frame in order, so the file does not depend on
// how far the writer lags.
#include "app/capture.h"

#if QB_NO_THREADS
// A build without threads (the web) has no writer thread and so no capture.
#include <cstdio>

CaptureState capture;

int CaptureOpen(char* error, size_t errorSize)
{
    snprintf(error, errorSize, "this build cannot capture video (it has no threads)");
    return 0;
}
void CaptureFrame() { }
int CaptureClose() { return 0; }
int64_t CaptureFramesWritten() { return 0; }

#else

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "app/demo.h"
#include "app/messages.h"
#include "app/music.h"
#include "core/log.h"
#include "core/workers.h"
#include "platform/mp3.h"
#include "platform/platform.h"
#include "platform/runtime.h"
#include "platform/videofile.h"
#include "scene/scene.h"
#include "video/yuv.h"

CaptureState capture;

namespace {



// The frame size the show renders at when the frame record holds none yet.
constexpr int showWidth = 500, showHeight = 300;
constexpr int defaultQueueLength = 4;

// One frame on its way to the writer. The buffers are made at the start
// for the frame size then; a frame of another size (not expected) regrows them.
struct CaptureSlot {
    std::vector<uint32_t> pixels;   // the colour plane, rows packed
    int width, rows;                // 0: nothing rendered this frame
    std::vector<int16_t> sound;
    size_t soundFrames;
};

struct CaptureQueue {
    std::mutex lock;
    std::condition_variable work, room;
    std::vector<CaptureSlot> slots;     // a ring: count slots from first
    size_t first, count;
    int closing;
    std::thread writer;
    std::atomic<int> failed;
    std::atomic<int64_t> written;
};
// Never destroyed: a program that exits in the middle of the show must not
// tear down a queue the writer still waits on.
CaptureQueue& queue = *new CaptureQueue{};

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
            LogProblem("Capture: %s cannot be decoded, its part is silent\n", name);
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

// The sound of frame k into the slot: the current track from where it stands, looping.
void FillSound(CaptureState* c, int64_t k, CaptureSlot* slot)
{
    const int64_t start = CaptureSampleStart(k, c->framesPerSecond, mp3Rate);
    const int64_t end = CaptureSampleStart(k + 1, c->framesPerSecond, mp3Rate);
    const size_t count = (size_t)(end - start);
    if (slot->sound.size() < count * 2)
        slot->sound.resize(count * 2);
    slot->soundFrames = count;
    int16_t* out = slot->sound.data();
    std::fill(out, out + count * 2, (int16_t)0);
    if (c->decoder && !c->paused) {
        size_t done = 0;
        int rewound = 0;
        while (done < count) {
            const size_t got = Mp3Read(c->decoder, out + done * 2, count - done);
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
}

// The scaled picture into the H.264 encoder's planes.
void ConvertPicture(void* context, uint8_t* const planes[3], const int pitches[3])
{
    const CaptureState* c = (const CaptureState*)context;
    ConvertToYuv420(c->picture.data(), c->outWidth, c->outHeight, c->outWidth * 4, planes, pitches);
}

// The writer thread: every queued frame in order until the queue is closed
// and empty. After a failure it only empties the queue, so the show never
// waits on it.
void WriteQueued()
{
    CaptureState* c = &capture;
    CaptureQueue* q = &queue;
    for (;;) {
        CaptureSlot* slot;
        {
            std::unique_lock<std::mutex> hold(q->lock);
            q->work.wait(hold, [q] { return q->count > 0 || q->closing; });
            if (!q->count)
                return;
            slot = &q->slots[q->first];
        }
        if (!q->failed.load()) {
            int ok = 1;
            if (slot->width) {
                CaptureScale(c, slot->pixels.data(), slot->width, slot->rows, slot->width * 4);
                if (VideoFileTakesYuv420(c->file))
                    ok = VideoFileWritePlanes(c->file, ConvertPicture, c);
                else
                    ok = VideoFileWriteFrame(c->file, c->picture.data(), c->outWidth * 4);
            }
            if (ok)
                ok = VideoFileWriteSound(c->file, slot->sound.data(), slot->soundFrames);
            // Every frame goes to the disk at once, so the first failed write stops the show.
            if (ok)
                ok = VideoFileFlush(c->file);
            if (ok)
                q->written.fetch_add(1);
            else
                q->failed.store(1);
        }
        {
            std::lock_guard<std::mutex> hold(q->lock);
            q->first = (q->first + 1) % q->slots.size();
            q->count--;
        }
        q->room.notify_one();
    }
}

void StartWriter(CaptureState* c, int width, int height)
{
    CaptureQueue* q = &queue;
    const int length = c->queueLength > 0 ? c->queueLength : defaultQueueLength;
    q->slots.assign((size_t)length, CaptureSlot{});
    for (CaptureSlot& slot : q->slots) {
        slot.pixels.resize((size_t)width * (size_t)height);
        slot.sound.resize((size_t)(mp3Rate / c->framesPerSecond + 2) * 2);
    }
    q->first = q->count = 0;
    q->closing = 0;
    q->failed.store(0);
    q->written.store(0);
    q->writer = std::thread(WriteQueued);
}

// Waits for the writer to finish what is queued; frees the buffers.
void StopWriter()
{
    CaptureQueue* q = &queue;
    if (!q->writer.joinable())
        return;
    {
        std::lock_guard<std::mutex> hold(q->lock);
        q->closing = 1;
    }
    q->work.notify_one();
    q->writer.join();
    q->slots.clear();
    q->slots.shrink_to_fit();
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

constexpr int recentSlots = (int)(sizeof capture.recentWall / sizeof capture.recentWall[0]);

// Keeps a sample of the writer's progress every quarter second: the bar's
// speed looks back over the last few seconds only.
void NoteProgress(CaptureState* c, double now, int64_t written)
{
    if (c->recentCount && now - c->recentWall[(c->recentNext + recentSlots - 1) % recentSlots] < 0.25)
        return;
    c->recentWall[c->recentNext] = now;
    c->recentFrames[c->recentNext] = written;
    c->recentNext = (c->recentNext + 1) % recentSlots;
    c->recentCount = std::min(c->recentCount + 1, recentSlots);
}

// While the show runs: the recent speed and the time left at it. The last
// line: the totals, the speed over the whole capture and its wall time.
void ShowProgress(CaptureState* c, int last)
{
    if (c->quiet)
        return;
    const double now = PlatformWallSeconds();
    const int64_t written = queue.written.load();
    NoteProgress(c, now, written);
    // The count of the show's frames is an estimate until the end.
    const int64_t total = last ? written : std::max(c->framesTotal, std::max(c->framesDone, written));
    const double fraction = total ? (double)written / (double)total : 1.0;
    double speed, left;
    CaptureRecentSpeed(c, now, written, &speed, &left);
    char timeText[32];
    if (last) {
        const double wall = std::max(now - c->wallStart, 1e-6);
        speed = (double)written / c->framesPerSecond / wall;
        Clock(timeText, sizeof timeText, wall);
    } else {
        Clock(timeText, sizeof timeText, left);
    }
    const char* timeWord = last ? "in all" : "left";
    if (c->barOnTerminal) {
        if (!last && now - c->lastDraw < 0.2)
            return;
        c->lastDraw = now;
        char bar[31];
        const int filled = (int)(fraction * 30.0);
        for (int i = 0; i < 30; i++)
            bar[i] = i < filled ? '#' : '.';
        bar[30] = 0;
        fprintf(stderr, "\r\033[Kcapture [%s] %lld/%lld frames  %.2fx real time  %s %s", bar,
                (long long)written, (long long)total, speed, timeText, timeWord);
        fflush(stderr);
        c->barShown = 1;
        return;
    }
    // Not a terminal: one line per tenth.
    const int tenth = (int)(fraction * 10.0);
    if (tenth <= c->lastTenth && !(last && tenth < 10))
        return;
    c->lastTenth = tenth;
    fprintf(stderr, "capture: %d%% (%lld/%lld frames), %.2fx real time, %s %s\n", (int)(fraction * 100.0),
            (long long)written, (long long)total, speed, timeText, timeWord);
}

}  // namespace

void CaptureRecentSpeed(const CaptureState* c, double now, int64_t written, double* speed, double* secondsLeft)
{
    // The oldest kept sample, or the start while the samples span under a second.
    double since = c->wallStart;
    int64_t from = 0;
    if (c->recentCount >= 2) {
        const int oldest = c->recentCount < recentSlots ? 0 : c->recentNext;
        if (now - c->recentWall[oldest] >= 1.0) {
            since = c->recentWall[oldest];
            from = c->recentFrames[oldest];
        }
    }
    const double wall = std::max(now - since, 1e-6);
    *speed = (double)(written - from) / c->framesPerSecond / wall;
    const int64_t total = std::max(c->framesTotal, written);
    *secondsLeft = *speed > 0.0 ? (double)(total - written) / c->framesPerSecond / *speed : 0.0;
}

int64_t CaptureFramesWritten() { return queue.written.load(); }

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
    // The size the show will draw at (--resolution is applied only as it starts).
    int width, height;
    FrameSizeToDraw(&width, &height);
    if (width <= 0 || height <= 0) {
        width = showWidth;
        height = showHeight;
    }
    CaptureLayout(c, width, height);
    VideoFileOptions options{};
    options.width = c->outWidth;
    options.height = c->outHeight;
    options.framesPerSecond = c->framesPerSecond;
    options.lossless = c->lossless;
    options.crf = c->crf;
    options.sampleRate = mp3Rate;
    options.preset = c->preset;
    options.threads = c->encoderThreads;
    // For checks that the file does not depend on the encoder's threads.
    if (const char* threads = getenv("QB_ENCODER_THREADS"))
        options.threads = std::clamp(atoi(threads), 0, 64);
    c->writeFailed = 0;
    int diskFull = 0;
    c->file = VideoFileOpen(c->path, &options, error, errorSize, &diskFull);
    if (!c->file) {
        c->writeFailed = diskFull;
        return 0;
    }
    c->framesDone = 0;
    c->durationFrames = 0;
    if (c->duration > 0.0)
        c->durationFrames = std::max<int64_t>(1, (int64_t)std::ceil(c->duration * c->framesPerSecond - 1e-9));
    c->lastTenth = 0;
    c->recentCount = c->recentNext = 0;
    c->barOnTerminal = isatty(2);
    StartWriter(c, width, height);
    musicEventHook = OnMusicEvent;
    // Ctrl+C ends the show like its last frame, so the file gets its index;
    // a second one waits for that too.
    PlatformFinishOnSecondInterrupt(1);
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
        char preset[32] = "";
        if (!c->lossless)
            snprintf(preset, sizeof preset, " (%s)", c->preset ? c->preset : videoFileDefaultPreset);
        LogPrintf("Capturing to %s: %d x %d, %d fps, %s%s and %s\n", c->path, c->outWidth, c->outHeight,
                  c->framesPerSecond, VideoFileVideoCodec(c->file), preset, VideoFileSoundCodec(c->file));
    }
    CaptureQueue* q = &queue;
    size_t index;
    {
        std::unique_lock<std::mutex> hold(q->lock);
        q->room.wait(hold, [q] { return q->count < q->slots.size(); });
        index = (q->first + q->count) % q->slots.size();
    }
    // The writer keeps off this slot until it is counted in.
    CaptureSlot* slot = &q->slots[index];
    slot->width = slot->rows = 0;
    if (frame.frameBuffer && frame.frameWidth > 0 && frame.frameHeight > 0) {
        const size_t rowPixels = (size_t)frame.frameWidth;
        if (slot->pixels.size() < rowPixels * (size_t)frame.frameHeight)
            slot->pixels.resize(rowPixels * (size_t)frame.frameHeight);
        // A large frame is copied by every drawing thread, a band of rows each.
        auto copyRows = [](void* context, int band, int bands) {
            CaptureSlot& to = *(CaptureSlot*)context;
            int first, last;
            BandRows(frame.frameHeight, band, bands, &first, &last);
            const size_t rowPixels = (size_t)frame.frameWidth;
            for (int y = first; y < last; y++)
                memcpy(to.pixels.data() + (size_t)y * rowPixels,
                       (const uint8_t*)frame.frameBuffer + (size_t)y * (size_t)frame.frameStride, rowPixels * 4);
        };
        if (rowPixels * (size_t)frame.frameHeight >= 256 * 1024) RunBands(copyRows, slot);
        else copyRows(slot, 0, 1);
        slot->width = frame.frameWidth;
        slot->rows = frame.frameHeight;
    }
    FillSound(c, k, slot);
    {
        std::lock_guard<std::mutex> hold(q->lock);
        q->count++;
    }
    q->work.notify_one();
    c->framesDone = k + 1;
    ShowProgress(c, 0);
    if (q->failed.load() || PlatformInterrupted() || (c->durationFrames && c->framesDone >= c->durationFrames))
        PostWindowMessage(WM_CLOSE, 0);
}

int CaptureClose()
{
    CaptureState* c = &capture;
    musicEventHook = nullptr;
    StopWriter();
    c->writeFailed = queue.failed.load();
    // The bar stays with its final figures; after a failure only its line is left.
    if (c->framesDone && !c->writeFailed)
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
    PlatformFinishOnSecondInterrupt(0);
    const int64_t written = queue.written.load();
    if (c->writeFailed || !closed) {
        c->writeFailed = 1;
        LogPrintf("Capture: the show stopped after %lld frames\n", (long long)c->framesDone);
        fprintf(stderr, "quellbrook: cannot write '%s' (%s) after %lld frames; nothing kept\n", c->path,
                error[0] ? error : "writing failed", (long long)written);
        return 1;
    }
    const double seconds = (double)written / c->framesPerSecond;
    if (PlatformInterrupted()) {
        fprintf(stderr, "quellbrook: interrupted; %s holds the first %lld frames (%.2f s)\n", c->path,
                (long long)written, seconds);
        return 130;
    }
    if (!c->quiet)
        fprintf(stderr, "quellbrook: wrote %lld frames (%.2f s) to %s\n", (long long)written, seconds, c->path);
    return 0;
}

#endif
