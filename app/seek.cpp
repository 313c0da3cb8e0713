// Seeking: the show is replayed from its start on the clock's own frame steps,
// switching parts as a run would, and the frames of the part sought are drawn
// without being shown, so effects that carry state from frame to frame arrive
// as they would in a run. The music follows: its track from where it stands.
#include <cmath>

#include "app/demo.h"
#include "app/music.h"
#include "app/session.h"
#include "app/viewer.h"
#include "core/log.h"
#include "platform/platform.h"
#include "platform/viewer.h"
#include "scene/scene.h"

namespace {

constexpr uint32_t liveStepMs = 40;         // the real clock is replayed at 25 frames a second
constexpr uint64_t maxReplayFrames = 50000000;

int pending;
ShowPlace pendingPlace;

struct Replay {
    int virtualFps;
    uint64_t baseFrame;         // virtual clock
    uint32_t baseTick;          // real clock, replayed on held ticks
};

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

// Steps the show from its start to the first frame at or after place; draws the
// frames of part drawPart on the way. Returns that frame's step and sets *part.
uint64_t ReplayTo(const Replay& r, const ShowPlace& place, int drawPart, int* part)
{
    SetStep(r, 0);
    RestartShow(0);
    uint64_t k = 0;
    for (; k < maxReplayFrames; k++) {
        SetStep(r, k);
        if (!StepSequencer(0) || Reached(place))
            break;
        if (CurrentPartIndex() == drawPart)
            DrawCurrentPart();
    }
    *part = CurrentPartIndex();
    return k;
}

}  // namespace

void RequestSeek(ShowPlace place)
{
    pending = 1;
    pendingPlace = place;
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
    if (sequencer.firstFrame && viewer.startGiven) {
        PrepareFirstFrame();
        RequestSeek(viewer.start);
    }
    if (!pending || sequencer.firstFrame)
        return 0;
    pending = 0;
    const ShowPlace place = pendingPlace;

    Replay r{PlatformVirtualFps(), timeline.showStartFrame, 1000};
    int part = -1;
    const uint64_t target = ReplayTo(r, place, -1, &part);
    if (!r.virtualFps) {
        // The replayed start lies target steps before now.
        const uint32_t span = (uint32_t)(target * liveStepMs);
        PlatformResumeRealTicks(span + 1000);
        r.baseTick = PlatformTicks() - span;
    }
    ReplayTo(r, place, part, &part);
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
    session.started = 1;
    session.showStartTick = timeline.showStartTick;
    session.wallStart = PlatformWallSeconds();

    const uint64_t musicFrame = (uint64_t)std::llround((double)(uint32_t)(now - timeline.musicStartTick) * 44.1);
    StopMusic();
    InitMusic();
    StartMusicAt(timeline.musicTrack, musicFrame);
    LogPrintf("Seek: %s at %.3f s of show time\n", part >= 0 ? partNames[part] : "end",
              (double)(uint32_t)(now - timeline.showStartTick) / 1000.0);
    return 1;
}
