#include "app/messages.h"

#include "platform/platform.h"

WindowShell shell;

void PostWindowMessage(uint32_t message, uintptr_t wParam)
{
    if (shell.queueCount == messageQueueSize)
        return;     // a full queue drops the message, as a full Win32 queue does
    const int slot = (shell.queueHead + shell.queueCount) % messageQueueSize;
    shell.queue[slot] = { message, wParam };
    shell.queueCount++;
}

void PostQuitMessage(int code)
{
    shell.quitPosted = 1;
    shell.quitCode = (uintptr_t)code;
}

namespace {

void PumpPlatformEvents()
{
    PlatformEvent event;
    while (PlatformPollEvent(&event)) {
        if (!shell.windowExists)
            continue;
        switch (event) {
        case EventClose: PostWindowMessage(WM_CLOSE, 0); break;
        case EventActivate: PostWindowMessage(WM_ACTIVATEAPP, 1); break;
        case EventDeactivate: PostWindowMessage(WM_ACTIVATEAPP, 0); break;
        case EventPaint:
            PostWindowMessage(WM_ERASEBKGND, 0);
            PostWindowMessage(WM_PAINT, 0);
            break;
        case EventMouseMove: PostWindowMessage(WM_SETCURSOR, 0); break;
        case EventSurfacesLost: break;     // the next flip finds the lost surface
        case EventNone: break;
        }
    }
}

}  // namespace

int PeekWindowMessage(WindowMessage* message, int remove)
{
    PumpPlatformEvents();
    if (shell.queueCount > 0) {
        *message = shell.queue[shell.queueHead];
        if (remove) {
            shell.queueHead = (shell.queueHead + 1) % messageQueueSize;
            shell.queueCount--;
        }
        return 1;
    }
    if (shell.quitPosted) {
        *message = { WM_QUIT, shell.quitCode };
        return 1;
    }
    // The timer speaks only when nothing else is waiting.
    if (shell.timerRunning && PlatformTicks() - shell.timerStart >= 50) {
        *message = { WM_TIMER, 0 };
        if (remove)
            shell.timerStart = PlatformTicks();
        return 1;
    }
    return 0;
}

