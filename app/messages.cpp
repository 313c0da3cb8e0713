#include "app/messages.h"

#include "platform/platform.h"

WindowShell shell;

namespace {

WindowMessage& Queued(int i) { return shell.queue[(shell.queueHead + i) % messageQueueSize]; }

int FindQueued(uint32_t message)
{
    for (int i = 0; i < shell.queueCount; i++)
        if (Queued(i).message == message) return i;
    return -1;
}

void RemoveQueued(int index)
{
    for (int i = index; i + 1 < shell.queueCount; i++)
        Queued(i) = Queued(i + 1);
    shell.queueCount--;
}

// Messages that say the same again while one waits add nothing: mouse motion,
// paint, erase and close are kept once. Focus changes are all kept, so the
// queue can fill only with them.
bool Coalesced(uint32_t message)
{
    return message == WM_SETCURSOR || message == WM_PAINT || message == WM_ERASEBKGND || message == WM_CLOSE;
}

}  // namespace

void PostWindowMessage(uint32_t message, uintptr_t wParam)
{
    if (Coalesced(message) && FindQueued(message) >= 0)
        return;
    if (shell.queueCount == messageQueueSize) {
        // Full: make room by dropping a cursor message; close, focus and
        // paint are never lost.
        const int cursor = FindQueued(WM_SETCURSOR);
        if (cursor >= 0) {
            RemoveQueued(cursor);
        } else if (message == WM_ACTIVATEAPP) {
            // Only focus changes wait: the newest state wins.
            Queued(shell.queueCount - 1).wParam = wParam;
            return;
        } else if (message != WM_SETCURSOR) {
            const int focus = FindQueued(WM_ACTIVATEAPP);
            if (focus >= 0) RemoveQueued(focus);
            else return;
        } else {
            return;
        }
    }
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


int WindowMessageWaiting(uint32_t message)
{
    PumpPlatformEvents();
    return FindQueued(message) >= 0;
}
