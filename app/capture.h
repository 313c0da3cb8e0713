// Capture of the show into a video file: the show runs on the virtual clock,
// every rendered frame is scaled and written, and the soundtrack is decoded
// from the music events and written against the frame timeline. The show's
// thread copies each frame and its sound into a short queue; one writer
// thread scales, converts and encodes them in order (the encoders add their
// own threads).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct VideoFile;
struct Mp3Decoder;

struct CaptureState {
    // Set by main from the options.
    int active;
    const char* path;
    int framesPerSecond;
    int scale;                  // whole-number factor, when fitWidth is 0
    int fitWidth, fitHeight;    // --size: fitted with the aspect kept and black borders
    int crf;                    // -1: the encoder's default
    const char* preset;         // H.264 preset; null: the default
    int encoderThreads;         // 0: the encoder's choice (QB_ENCODER_THREADS overrides)
    int queueLength;            // frames waiting for the writer; 0: the default
    int lossless;
    double duration;            // seconds of show time; 0: the whole show
    int quiet;                  // no progress bar

    VideoFile* file;
    int outWidth, outHeight;
    int innerX, innerY, innerWidth, innerHeight;    // where the scaled frame lies
    std::vector<uint32_t> picture;                  // outWidth x outHeight, borders black
    int sourceWidth, sourceRows;                    // the frame the tables were made for
    std::vector<int> sourceColumn, sourceRow;       // per output column and row of the inner part

    int64_t framesDone;         // frames handed to the writer
    int64_t framesTotal;        // for the progress bar; exact with a duration
    int64_t durationFrames;     // 0: no limit

    // The soundtrack as it plays.
    Mp3Decoder* decoder;        // the current track, null when silent
    int paused;

    double wallStart, lastDraw;
    double recentWall[16];          // the bar's recent samples: wall seconds and frames written
    int64_t recentFrames[16];
    int recentCount, recentNext;
    int barOnTerminal, barShown, lastTenth;
    int writeFailed;
    char error[256];
};
extern CaptureState capture;

// Samples of a rate that belong to frame k at N frames per second: [start, end).
inline int64_t CaptureSampleStart(int64_t k, int framesPerSecond, int rate)
{
    return k * rate / framesPerSecond;
}

// Output size and the inner rectangle for a frame of sourceWidth x sourceHeight.
void CaptureLayout(CaptureState* c, int sourceWidth, int sourceHeight);
// Scales the colour plane (width x rows, pitch in bytes) into c->picture with
// sharp pixels; the tables follow the source size.
void CaptureScale(CaptureState* c, const uint32_t* plane, int width, int rows, int pitchBytes);

// Before the show: opens the file, writes its header and installs the hooks.
// 0 with a reason in error when the file cannot be made, and writeFailed set
// when that is the disk's doing (a full disk) rather than the name's.
int CaptureOpen(char* error, size_t errorSize);
// After each rendered frame: queues the picture and its sound (waiting while
// the queue is full), shows the progress; ends the show at the duration, on
// Ctrl+C or once writing failed.
void CaptureFrame();
// After the show: writes every queued frame, closes the file. The exit code:
// 0, 1 when writing failed, 130 when interrupted.
int CaptureClose();
// Frames the writer has finished so far.
int64_t CaptureFramesWritten();
// The bar's speed (multiple of real time) over its recent samples, and the
// seconds left at that speed; from the start while too few samples.
void CaptureRecentSpeed(const CaptureState* c, double now, int64_t written, double* speed, double* secondsLeft);
