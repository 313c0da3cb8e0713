/*
 * Turns the tick count into a part's fractional frame number. StartClock records the start tick,
 * the part's frame range and the part's length in milliseconds. ReadClock then interpolates
 * linearly from startValue to endValue by the elapsed ticks, less offset. Both share demoClock, so
 * StartClock must run before any ReadClock.
 */
#include "app/clock.h"

#include <cmath>

#include "platform/platform.h"
#include "scene/scene.h"

DemoClock demoClock;
Sequencer sequencer;

void StartClock(SceneInfo* part, float duration)
{
    demoClock.startTick = (float)PlatformTicks();
    demoClock.mode = Running;
    demoClock.offset = 0.0f;
    demoClock.endValue = (float)part->lastFrame;
    demoClock.startValue = (float)part->firstFrame;
    demoClock.duration = duration;
}

void StartClock(SceneInfo* part)
{
    // 40 ms a frame, so frames 0 to 250 give 10000 ms; the zero fallback keeps ReadClock from
    // dividing by zero.
    double duration = (double)(uint32_t)(part->lastFrame - part->firstFrame) * 40.0;
    if (duration == 0.0)
        duration = 1.0;
    StartClock(part, (float)duration);
}

float ReadClock()
{
    const DemoClock& c = demoClock;
    const double now = (double)PlatformTicks();
    double elapsed;
    switch (c.mode) {
    case Paused:
        // Paused freezes time at holdTick; Rewinding also subtracts the ticks since holdTick, so
        // the frame runs backwards at normal speed.
        elapsed = (double)c.holdTick - c.startTick - c.offset;
        break;
    case Rewinding:
        elapsed = ((double)c.holdTick - c.startTick - c.offset) - (now - c.holdTick);
        break;
    default:
        elapsed = now - c.startTick - c.offset;
        break;
    }
    return (float)(c.startValue + elapsed / c.duration * ((double)c.endValue - c.startValue));
}

float FrameNumber(float clockValue)
{
    // Truncates toward zero to tenths: 12.37 becomes 123 * 0.1f, about 12.3.
    return (float)(std::trunc((double)clockValue * 10.0) * (double)0.1f);
}
