// Entry, main window and message loop. Window events arrive from the platform
// and are queued as messages; the loop renders one frame whenever the queue
// is empty.
#include "app/window.h"

#include <cstring>

#include "app/demo.h"
#include "app/keyboard.h"
#include "app/log.h"
#include "app/session.h"
#include "platform/dialog.h"
#include "platform/platform.h"
#include "video/display.h"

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

intptr_t DefaultWindowProc(uint32_t message, uintptr_t)
{
    switch (message) {
    case WM_CLOSE:
        DestroyMainWindow();
        return 0;
    case WM_SETCURSOR:
        PlatformShowCursor(1);
        return 1;
    default:
        return 0;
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

void DestroyMainWindow()
{
    if (!shell.windowExists)
        return;
    MainWndProc(WM_DESTROY, 0);
    shell.windowExists = 0;
    PlatformCloseWindow();
}

void OnActivate()
{
    SetDisplayActive(1);
    if (keyboard.deviceReady)
        AcquireKeyboard();
}

void OnDeactivate()
{
    SetDisplayActive(0);
    if (keyboard.deviceReady)
        UnacquireKeyboard();
}

intptr_t MainWndProc(uint32_t message, uintptr_t wParam)
{
    switch (message) {
    case WM_DESTROY:
        shell.quitting = 1;
        shell.timerRunning = 0;
        ShutdownDemo();
        PostQuitMessage(0);
        break;
    case WM_PAINT:
    case WM_ERASEBKGND:
        ClearAllSurfaces();
        break;
    case WM_ACTIVATEAPP:
        if (wParam & 0xFFFF)
            OnActivate();
        else
            OnDeactivate();
        break;
    case WM_SETCURSOR:
        if (IsWindowed())
            break;
        PlatformShowCursor(0);
        return 1;
    case WM_TIMER:
        return 0;
    default:
        break;
    }
    return DefaultWindowProc(message, wParam);
}

int MessageLoopStep(WindowMessage* last)
{
    if (last->message == WM_QUIT)
        return 0;
    WindowMessage message;
    if (PeekWindowMessage(&message, 1)) {
        *last = message;
        if (message.message != WM_QUIT)
            MainWndProc(message.message, message.wParam);
    } else if (!shell.quitting) {
        const uint32_t now = PlatformTicks();
        BeginSessionFrame();
        RunFrame();
        EndSessionFrame(now);
        PlatformAdvanceVirtualClock();
    }
    return last->message != WM_QUIT;
}

int RunShell()
{
    InitLog();
    strcpy(shell.windowTitle, "Quellbrook");
    strcpy(shell.windowClassName, "Quellbrook");
    if (!PlatformOpenWindow(shell.windowTitle, 508, 327)) {
        shell.windowFailed = 1;
        return 0;
    }
    shell.windowExists = 1;
    const int boxes = !platformOptions.headless;
    if (boxes) {
        PlatformSetMainWindowIcon();
        PlatformShowLoadingBox(shell.windowTitle, "Loading...");
    }

    AppInit();

    if (boxes)
        PlatformCloseLoadingBox();

    // Showing the window in the video set-up makes the application active.
    if (shell.windowExists && !platformOptions.headless && videoSettings.currentMode != NoMode)
        MainWndProc(WM_ACTIVATEAPP, 1);
    shell.timerRunning = 1;
    shell.timerStart = PlatformTicks();

    WindowMessage last = { WM_NULL, 0 };
    PeekWindowMessage(&last, 0);
    while (MessageLoopStep(&last)) {
    }
    return (int)last.wParam;
}
