// The sequencer and the frame driver: start-up, one frame, the switch from
// part to part, shut-down.
#pragma once
#include <cstddef>
#include <cstdint>
#include "app/clock.h"
#include "core/frame.h"
#include "parts/zoomer.h"

struct SceneInfo;

extern SceneInfo scene01, scene02, scene03, creditsPart;

void AppInit();
void ApplyDefaultSettings();
// The frame's size from frameRequest (--resolution); 500 x 300 without it.
void ChooseFrameSize();
// The frame size --resolution native would give; 0 when the desktop cannot be measured.
int NativeFrameSize(int* width, int* height);
// The size the frames will be drawn at, before ChooseFrameSize has set it.
void FrameSizeToDraw(int* width, int* height);
void RunFrame();
void RenderFrame();
void ShutdownDemo();

// Where the show stands in ticks: its start, the current part's start and the
// music track playing since when. Seeking replays these.
struct ShowTimeline {
    uint32_t showStartTick;
    uint32_t partStartTick;
    int musicTrack;             // 1..3
    uint32_t musicStartTick;
    uint64_t showStartFrame;    // the virtual clock's frame at the start
};
extern ShowTimeline timeline;

// The once-only set-up of the first frame (interlacing, the show's start) without music.
void PrepareFirstFrame();
// The show from its first part at the current tick; withMusic 1 starts the
// first track, 2 switches to it, 0 leaves the music alone.
void RestartShow(int withMusic);
// Part switches due at the current tick; 0 when the show is over.
int StepSequencer(int withMusic);
// Draws the current part's frame into the frame buffer (no presentation).
void DrawCurrentPart();
// Carries the current part's frame into what later frames read, without
// drawing it; full also replays the animation and the zoomer's side picture
// (what the part sought needs); blurred draws a zoomer frame blurred at
// 500 x 300 whole (see StepZoomer). Returns what the frame did to the depth
// plane: 0 nothing, 1 reset its upper half, 2 cleared it.
int StepCurrentPart(int full, int blurred);
// After StepCurrentPart frames: the zoomer's side picture as they leave it,
// and the depth plane as a frame that did `touched` (above) leaves it.
void SettleCarriedState(int touched);
// The zoomer's picture carries what earlier frames left where its pictures do
// not reach (blurred, faded, crossfaded): a seek into it draws its frames
// from the last one whose picture owes the frames before it nothing (1 for
// the current frame), or from the part's start.
int PartFrameReplacesPicture();
// The zoomer's frames with pictures (1), which may cover the whole frame.
int PartFramePictured();
// After StepCurrentPart with full: 1 when the current zoomer frame's pictures
// cover every pixel it shows, so its picture owes the frames before it
// nothing (see ZoomerFrameCovered).
int PartFrameCovered();
// Draws the current part's frame during a seek; start: the first so drawn.
void DrawPartFrom(int start);
// Seconds of show time that part index 0..4 lasts on its clock.
double PartSeconds(int index);

// --loop: the show plays again after the credits, for ever or for rounds rounds.
struct ShowLoop {
    int enabled;
    int rounds;                 // 0: no end
    int done;
};
extern ShowLoop showLoop;
// After the credits: 1 when the show plays again.
int LoopAgain();
