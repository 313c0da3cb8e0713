// The demo clock (a part's frame from the tick count, with pause and rewind)
// and where the sequencer stands.
#pragma once
#include <cstdint>

struct SceneInfo;

enum ClockMode : int32_t { Running = 0, Paused = 1, Rewinding = 2 };
struct DemoClock {
    float startTick;
    int32_t mode;
    float holdTick;
    float offset;
    float endValue;
    float startValue;
    float duration;
};
extern DemoClock demoClock;

struct Sequencer {
    SceneInfo* currentPart;
    float sequencerFrame;
    float frameCount;
    int firstFrame;             // set by AppInit, cleared by the first RunFrame
};
extern Sequencer sequencer;

void StartClock(SceneInfo* part, float duration);
void StartClock(SceneInfo* part);               // scene parts: (last - first) * 40 ms
float ReadClock();
float FrameNumber(float clockValue);            // trunc(v * 10) * 0.1f
