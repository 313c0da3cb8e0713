// What the player adds around the show: presentation scaling and pacing, the
// information overlay, install paths, the user's configuration directory.
#pragma once
#include <cstddef>
#include <cstdint>

enum ScalingMode : int { ScalingDefault = 0, ScalingOriginal, ScalingFit, ScalingInteger, ScalingStretch };

struct ViewerPlatform {
    int scaling;                // ScalingMode; default: fit
    int noVsync;                // present as soon as a frame is ready
    int frameWidth, frameHeight;    // the frame as the show draws it (interlaced: full height)
    int overlayOn;
    char overlayText[160];      // drawn over the presented picture, never into the frame
    char noticeText[64];        // a passing message (volume, mute), drawn the same way
    double noticeUntil;         // on PlatformWallSeconds(): shown until then
    // Where the show stands, for controls around it (the page's bar), each frame.
    double showMs;              // show time of the frame now on screen
    int part;                   // 0..4, -1 none
    int paused;                 // the clock stands
    int volume, muted;
    double partStartMs[6];      // where each part begins in show time, then the show's end
};
extern ViewerPlatform viewerPlatform;

// Where a width x height picture goes in an output of outWidth x outHeight:
// x, y, width, height. original: 1:1 centred; fit: largest with the aspect;
// integer: largest whole factor (at least 1); stretch: all of it.
void ScaledRect(int mode, int width, int height, int outWidth, int outHeight, int rect[4]);
// Where a frame goes in a full-screen mode's back buffer (x, y, width, height):
// 1:1 in its middle when it fits, else as large as fits with its aspect kept,
// in its middle.
void FrameRectInMode(int frameWidth, int frameHeight, int modeWidth, int modeHeight, int rect[4]);
// Full screen: the part of the mode's back buffer to show (source) and where on
// an output of outWidth x outHeight (target), each x, y, width, height. original:
// the whole mode (the frame in its middle) fitted to the output; the other
// modes (fit by default) scale only the frame's place in the mode.
void FullScreenRects(int mode, int frameWidth, int frameHeight, int modeWidth, int modeHeight, int outWidth,
                     int outHeight, int source[4], int target[4]);
// The client size a window opens at for a width x height frame in a room of
// roomWidth x roomHeight (the desktop's usable area less the window's frame):
// the largest whole multiple that fits in nine tenths of it, or, when not even
// the frame does, the frame's shape fitted into that.
void WindowClientSize(int width, int height, int roomWidth, int roomHeight, int* outWidth, int* outHeight);
// Puts the window at a remembered x, y, width, height, moved and shrunk so that
// it lies whole in the desktop's usable area.
void PlatformPlaceWindow(const int rect[4]);

// Shows the picture presented last once more, with the overlay as it is now
// (while the frame buffer holds no picture to show). Nothing when none was.
void PlatformPresentAgain();

// The renderer that presents the pictures (made now if need be): its name,
// and whether presenting waits for the display's refresh. 0 when there is none.
int PlatformRendererInfo(char* name, size_t size, int* vsync);

// Ticks beyond the plain clock: the virtual clock's frame, and leaving a
// stepped clock for the real one without going back before atLeast.
int PlatformVirtualFps();                       // 0 on the real clock
uint64_t PlatformVirtualFrame();
void PlatformSetVirtualFrame(uint64_t frame);
void PlatformResumeRealTicks(uint32_t atLeast);

// A seek or a volume asked for besides the keys (the page's controls); 1 when
// one was, taken once. Part -1: seconds of show time.
int PlatformTakeSeekRequest(int* part, double* seconds);
int PlatformTakeVolumeRequest(int* volume, int* muted);

// Folder holding the running program (no trailing slash); empty when unknown.
const char* PlatformProgramDir();
int PlatformFileExists(const char* path);
// Resident memory of this process in KiB, 0 when unknown.
long PlatformResidentKiB();
// $XDG_CONFIG_HOME/quellbrook or ~/.config/quellbrook, made if missing; null
// with the reason in why when neither works.
const char* PlatformConfigDir(char* why, size_t whySize);
// Writes size bytes to path.tmp, then renames it over path. 1 on success.
int PlatformWriteFileAtomic(const char* path, const void* data, size_t size);
