// Seeking: the show is replayed from its start on the clock's own frame steps,
// switching parts as a run would, without drawing. Each frame on the way only
// carries on what later frames read (the clouds' position, the television's
// rectangle, the depth plane); the frames of the part sought also replay its
// animation and the zoomer's side picture. So the frame arrived at is the one
// a run from the start shows then. Between steps the window and the keys are
// looked at: a close or Escape stops the seek, F5 to F8 change its place.
// The music follows: its track from where it stands.
#include <cmath>
#include <cstdio>

#include "app/demo.h"
#include "app/keyboard.h"
#include "app/messages.h"
#include "app/music.h"
#include "app/session.h"
#include "app/viewer.h"
#include "core/frame.h"
#include "core/log.h"
#include "platform/platform.h"
#include "platform/runtime.h"
#include "platform/viewer.h"
#include "scene/scene.h"
#include "video/display.h"

SeekProgress seekProgress;
void (*seekPollHook)();

namespace {

constexpr uint32_t liveStepMs = 40;         // the real clock is replayed at 25 frames a second
constexpr uint64_t maxReplayFrames = 50000000;
constexpr uint64_t pollSteps = 8;           // steps between looks at the window and keys
constexpr double overlayRefreshSeconds = 0.1;

int pending;
ShowPlace pendingPlace;
ShowPlace runningPlace;
double overlayShownAt;

struct Replay {
    int virtualFps;
    uint64_t baseFrame;         // virtual clock
    uint32_t baseTick;          // real clock, replayed on held ticks
};

enum Outcome { Arrived, PastPart, ShowOver, Stopped, Changed };

void SetStep(const Replay& r, uint64_t k)
{
    if (r.virtualFps)
        PlatformSetVirtualFrame(r.baseFrame + k);
    else
        PlatformSetManualTicks(r.baseTick + (uint32_t)(k * liveStepMs));
}

int Reached(const ShowPlace& place)
{
    const uint32_t tick = PlatformTicks();
    if (place.part < 0)
        return (double)(uint32_t)(tick - timeline.showStartTick) / 1000.0 >= place.seconds;
    const int index = CurrentPartIndex();
    if (index != place.part)
        return index > place.part;
    return (double)(uint32_t)(tick - timeline.partStartTick) / 1000.0 >= place.seconds;
}

// Between steps: Stopped when the window is to close, Changed when another
// place was asked for, Arrived to go on.
Outcome Poll()
{
    if (seekPollHook)
        seekPollHook();
    if (shell.quitPosted || WindowMessageWaiting(WM_CLOSE) || PlatformInterrupted())
        return Stopped;
    PollKeyboard();
    const uint8_t* keys = keyboard.keyState;
    if (keys[0x01] || (keys[0x38] && keys[0x3E])) {
        PostWindowMessage(WM_CLOSE, 0);
        return Stopped;
    }
    if (HandleSeekKeys())
        return Changed;
    if (!viewerPlatform.overlayOn)
        return Arrived;
    // The last frame shown stays, with the overlay saying where the seek goes.
    ShowSeekOverlay(runningPlace);
    const double now = PlatformWallSeconds();
    // The frame buffer holds the replay's unfinished pictures: the screen shows
    // its last picture again, with the overlay over it.
    if (!platformOptions.headless && now - overlayShownAt >= overlayRefreshSeconds) {
        overlayShownAt = now;
        PlatformPresentAgain();
    }
    return Arrived;
}

// One step of the replay; Arrived to go on.
Outcome Step(const Replay& r, uint64_t k)
{
    if (k % pollSteps == 0) {
        const Outcome polled = Poll();
        if (polled != Arrived)
            return polled;
    }
    seekProgress.steps++;
    SetStep(r, k);
    return Arrived;
}

constexpr uint64_t noStep = ~(uint64_t)0;

// The step of the first frame at or after place: the sequencer alone. Also
// the zoomer's last step before it whose picture owes the past nothing but
// the clouds (0 when there is none), and its last step up to it that draws
// pictures (noStep when there is none).
Outcome FindPlace(const Replay& r, const ShowPlace& place, uint64_t* target, uint64_t* drawFrom, uint64_t* pictured)
{
    SetStep(r, 0);
    RestartShow(0);
    *drawFrom = 0;
    *pictured = noStep;
    for (uint64_t k = 0; k < maxReplayFrames; k++) {
        const Outcome stepped = Step(r, k);
        if (stepped != Arrived)
            return stepped;
        *target = k;
        if (!StepSequencer(0))
            return ShowOver;
        if (PartFramePictured())
            *pictured = k;
        if (Reached(place))
            return place.part >= 0 && CurrentPartIndex() > place.part ? PastPart : Arrived;
        if (PartFrameReplacesPicture())
            *drawFrom = k;
    }
    return ShowOver;
}

// The zoomer's animation replayed up to step `at`; *covered says whether that
// frame's pictures cover all it shows.
Outcome ProbeCover(const Replay& r, uint64_t at, bool* covered)
{
    SetStep(r, 0);
    RestartShow(0);
    *covered = false;
    for (uint64_t k = 0; k <= at; k++) {
        const Outcome stepped = Step(r, k);
        if (stepped != Arrived)
            return stepped;
        if (!StepSequencer(0))
            break;
        StepCurrentPart(1, 0);
        if (k == at)
            *covered = PartFrameCovered() != 0;
    }
    return Arrived;
}

// The replay up to the target step, carrying every frame before it on and
// the part sought in full; in the zoomer its frames from drawFrom are drawn.
// Zoomer frames blurred at 500 x 300 from edgesFrom on are drawn whole for
// the last row and column.
Outcome CarryTo(const Replay& r, uint64_t target, int part, uint64_t drawFrom, uint64_t edgesFrom)
{
    SetStep(r, 0);
    RestartShow(0);
    int depth = 0;
    for (uint64_t k = 0; k <= target; k++) {
        const Outcome stepped = Step(r, k);
        if (stepped != Arrived)
            return stepped;
        if (!StepSequencer(0) || k == target)
            break;
        const int index = CurrentPartIndex();
        if (part == 0 && index == 0 && k >= drawFrom) {
            DrawPartFrom(k == drawFrom);
            continue;
        }
        // Before the zoomer's last frame showing the clouds alone, what its
        // blur leaves in the last row and column is cleared again.
        const int touched = StepCurrentPart(index == part, k >= edgesFrom);
        // The zoomer (upper half) comes before the 3D parts (all of it).
        if (touched > depth)
            depth = touched;
    }
    SettleCarriedState(depth);
    return Arrived;
}

void StartPastEnd()
{
    const char* text = viewer.startText ? viewer.startText : "";
    if (viewer.start.part >= 0)
        snprintf(viewer.startError, sizeof viewer.startError,
                 "--start %s lies past the end of its part (%s lasts %.2f s)", text, partNames[viewer.start.part],
                 PartSeconds(viewer.start.part));
    else
        snprintf(viewer.startError, sizeof viewer.startError, "--start %s lies past the end of the show (%.2f s)",
                 text, PlaceShowSeconds({partTotal - 1, PartSeconds(partTotal - 1)}));
}

// Replays up to the place sought (again, whenever another is asked for on
// the way). Arrived with the target step and its part; a place past the end
// gives PastPart or ShowOver only for --start (a key's seek lands there).
Outcome ReplayTo(Replay& r, uint64_t* target, int* part, int atStart)
{
    Outcome outcome = Changed;
    uint64_t drawFrom = 0, pictured = noStep;
    while (outcome == Changed) {
        pending = 0;
        runningPlace = pendingPlace;
        r.baseTick = 1000;
        outcome = FindPlace(r, runningPlace, target, &drawFrom, &pictured);
        if (outcome == Changed || outcome == Stopped)
            continue;
        if (atStart && (outcome == PastPart || outcome == ShowOver))
            return outcome;
        *part = CurrentPartIndex();
        if (!r.virtualFps) {
            // The replayed start lies target steps before now.
            const uint32_t span = (uint32_t)(*target * liveStepMs);
            PlatformResumeRealTicks(span + 1000);
            r.baseTick = PlatformTicks() - span;
        }
        // A zoomer frame whose pictures cover all it shows owes the frames
        // before it nothing: the frames are drawn from there on. The probe
        // replays the animation once more to find out.
        uint64_t from = drawFrom;
        if (*part == 0 && pictured != noStep && pictured > drawFrom) {
            bool covered = false;
            const Outcome probed = ProbeCover(r, pictured, &covered);
            if (probed != Arrived) {
                outcome = probed;
                continue;
            }
            if (covered)
                from = pictured;
        }
        outcome = CarryTo(r, *target, *part, from, drawFrom);
    }
    return outcome;
}

double landedSeconds = 0.0;

// The clock at the target step, caught up with the real time the replay
// took, and the music from there.
void Land(const Replay& r, uint64_t target)
{
    seekProgress.landings++;
    SetStep(r, target);
    const uint32_t arrived = PlatformTicks();
    if (!r.virtualFps) {
        // Real time went on while replaying: the show waits for it.
        PlatformResumeRealTicks(arrived);
        const uint32_t late = PlatformTicks() - arrived;
        demoClock.startTick += (float)late;
        timeline.showStartTick += late;
        timeline.partStartTick += late;
        timeline.musicStartTick += late;
    }
    const uint32_t now = PlatformTicks();
    // The place landed on, said before the music (which may take a while to
    // find its place) starts.
    landedSeconds = (double)(uint32_t)(now - timeline.showStartTick) / 1000.0;
    session.started = 1;
    session.showStartTick = timeline.showStartTick;
    session.wallStart = PlatformWallSeconds();

    const uint64_t musicFrame = (uint64_t)std::llround((double)(uint32_t)(now - timeline.musicStartTick) * 44.1);
    StopMusic();
    InitMusic();
    StartMusicAt(timeline.musicTrack, musicFrame);
}

}  // namespace

void RequestSeek(ShowPlace place)
{
    pending = 1;
    pendingPlace = place;
}

int SoughtPlace(ShowPlace* place)
{
    if (pending)
        *place = pendingPlace;
    else if (seekProgress.running)
        *place = runningPlace;
    else
        return 0;
    return 1;
}

double CurrentShowMs()
{
    const DemoClock& c = demoClock;
    double local = 0.0;
    const double span = (double)c.endValue - c.startValue;
    if (span != 0.0)
        local = ((double)ReadClock() - c.startValue) / span * c.duration;
    return (double)(uint32_t)(timeline.partStartTick - timeline.showStartTick) + local;
}

int RunPendingSeek()
{
    const int atStart = sequencer.firstFrame && viewer.startGiven;
    if (atStart) {
        PrepareFirstFrame();
        RequestSeek(viewer.start);
    }
    if (!pending || sequencer.firstFrame)
        return 0;
    const double wallStart = PlatformWallSeconds();
    seekProgress = {1, 0, 0};
    overlayShownAt = -overlayRefreshSeconds;

    Replay r{PlatformVirtualFps(), timeline.showStartFrame, 1000};
    Outcome outcome = Changed;
    uint64_t target = 0;
    int part = -1;
    while (outcome == Changed) {
        outcome = ReplayTo(r, &target, &part, atStart);
        if (outcome != Arrived)
            continue;
        Land(r, target);
        // Presses made while the music found its place belong to this seek
        // too: it goes on to the new place and lands once.
        if (!atStart)
            outcome = Poll();
        if (outcome == Changed)
            StopMusic();
    }
    seekProgress.running = 0;
    if (outcome == Stopped)
        return -1;
    if (outcome == PastPart || outcome == ShowOver) {
        StartPastEnd();
        PostWindowMessage(WM_CLOSE, 0);
        return -1;
    }
    LogPrintf("Seek: %s at %.3f s of show time, in %.3f s\n", part >= 0 ? partNames[part] : "end", landedSeconds,
              PlatformWallSeconds() - wallStart);
    return 1;
}
