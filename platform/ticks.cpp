// The millisecond tick count: real time, a virtual clock that advances by
// whole frames, or a value held by a test.
#include "platform/platform.h"

#include <chrono>

namespace {

enum TickMode { RealTicks, VirtualTicks, ManualTicks };

struct TickSource {
    TickMode mode;
    int framesPerSecond;
    uint64_t framesDone;
    uint32_t manualValue;
    std::chrono::steady_clock::time_point origin;
    int originSet;
    uint32_t shift;             // added to real ticks after a seek past them
};
TickSource tickSource;

std::chrono::steady_clock::time_point Origin()
{
    if (!tickSource.originSet) {
        tickSource.origin = std::chrono::steady_clock::now();
        tickSource.originSet = 1;
    }
    return tickSource.origin;
}

}  // namespace

uint32_t PlatformTicks()
{
    switch (tickSource.mode) {
    case VirtualTicks:
        // From the frame count, not by adding a rounded step, so 1000/N never drifts.
        return (uint32_t)(tickSource.framesDone * 1000u / (uint64_t)tickSource.framesPerSecond);
    case ManualTicks:
        return tickSource.manualValue;
    case RealTicks:
        break;
    }
    const auto elapsed = std::chrono::steady_clock::now() - Origin();
    return (uint32_t)std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() + tickSource.shift;
}

void PlatformSetVirtualClock(int framesPerSecond)
{
    if (framesPerSecond > 0) {
        tickSource.mode = VirtualTicks;
        tickSource.framesPerSecond = framesPerSecond;
        tickSource.framesDone = 0;
    } else {
        tickSource.mode = RealTicks;
    }
}

void PlatformAdvanceVirtualClock()
{
    if (tickSource.mode == VirtualTicks)
        tickSource.framesDone++;
}

void PlatformSetManualTicks(uint32_t ticks)
{
    tickSource.mode = ManualTicks;
    tickSource.manualValue = ticks;
}

double PlatformWallSeconds()
{
    const auto elapsed = std::chrono::steady_clock::now() - Origin();
    return std::chrono::duration<double>(elapsed).count();
}

int PlatformVirtualFps() { return tickSource.mode == VirtualTicks ? tickSource.framesPerSecond : 0; }

uint64_t PlatformVirtualFrame() { return tickSource.framesDone; }

void PlatformSetVirtualFrame(uint64_t frame)
{
    if (tickSource.mode == VirtualTicks)
        tickSource.framesDone = frame;
}

void PlatformResumeRealTicks(uint32_t atLeast)
{
    tickSource.mode = RealTicks;
    const uint32_t now = PlatformTicks();
    if (now < atLeast)
        tickSource.shift += atLeast - now;
}
