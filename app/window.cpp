// Entry, main window and message loop. Window events arrive from the platform
// and are queued as messages; the loop renders one frame whenever the queue
// is empty.
#include "app/window.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "app/demo.h"
#include "app/keyboard.h"
#include "app/session.h"
#include "app/places.h"
#include "app/usersettings.h"
#include "app/viewer.h"
#include "core/frame.h"
#include "core/log.h"
#include "core/workers.h"
#include "platform/dialog.h"
#include "platform/platform.h"
#include "platform/runtime.h"
#include "platform/viewer.h"
#include "video/display.h"
#include "video/modes.h"

namespace {

// The setup dialog's "Native resolution": the frame takes the desktop's size,
// unless --resolution chose a size already.
int DialogFrameSize(int native, int* width, int* height)
{
    if (!native || frameRequest.width != 0)
        return 0;
    const int oldWidth = frame.frameWidth, oldHeight = frame.frameHeight;
    frameRequest.width = frameRequest.height = -1;
    ChooseFrameSize();
    *width = frame.frameWidth;
    *height = frame.frameHeight;
    return frame.frameWidth != oldWidth || frame.frameHeight != oldHeight;
}

// Where the show's files are read from, for the log.
void LogShowData()
{
    char* here = getcwd(nullptr, 0);
    if (viewer.dataFound)
        LogPrintf("Show data: %s (%s)\n", here ? here : "?", viewer.dataFound);
    else
        LogPrintf("Show data: %s\n", here ? here : "?");
    free(here);
}

// The renderer and its pacing, once the display is open.
void LogRenderer()
{
    char name[64];
    int vsync = 0;
    if (!PlatformRendererInfo(name, sizeof name, &vsync))
        return;
    if (viewerPlatform.noVsync)
        LogPrintf("Renderer: %s, frames shown as soon as drawn (--no-vsync)\n", name);
    else if (vsync)
        LogPrintf("Renderer: %s, in step with the display's refresh (vsync)\n", name);
    else
        LogPrintf("Renderer: %s, vsync not granted: frames shown as soon as drawn\n", name);
}

// Left Alt + Return from a window goes to the full-screen mode chosen last in
// the dialog (remembered), else to the desktop's size.
void ChooseToggleTarget()
{
    RememberedChoice r;
    if (!RememberedSettings(&r))
        return;
    VideoSettings& v = videoSettings;
    if (r.fullMode) {
        v.toggleMode = r.fullMode;
        v.toggleWidth = r.fullWidth;
        v.toggleHeight = r.fullHeight;
    } else if (r.mode > Windowed) {
        v.toggleMode = r.mode;
        v.toggleWidth = r.width;
        v.toggleHeight = r.height;
    }
}

// The window's place and the scaling mode of the last run, unless the command
// line chose a scaling mode.
void UseRememberedWindow()
{
    RememberedChoice r;
    if (!RememberedSettings(&r))
        return;
    if (r.window[2] > 0)
        memcpy(videoSettings.windowPlace, r.window, sizeof videoSettings.windowPlace);
    if (viewerPlatform.scaling == ScalingDefault && r.scaling)
        viewerPlatform.scaling = r.scaling;
}

// At the end of a run with a display: where the window was (before a switch to
// full screen, if it ended there) and the scaling mode, for the next start.
void RememberWindowAtExit()
{
    const VideoSettings& v = videoSettings;
    if (platformOptions.headless || v.chosenMode == NoMode || v.chosenMode == NotChosen)
        return;
    int rect[4] = {0, 0, 0, 0};
    if (v.currentMode == Windowed)
        PlatformGetWindowRect(rect);
    else if (v.chosenMode == Windowed)
        memcpy(rect, v.savedWindowRect, sizeof rect);
    RememberWindow(rect, viewerPlatform.scaling);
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

void DestroyMainWindow()
{
    if (!shell.windowExists)
        return;
    RememberWindowAtExit();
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
    // Ctrl+C ends the show the way closing the window does.
    if (PlatformInterrupted() && !shell.interruptSeen) {
        shell.interruptSeen = 1;
        PostWindowMessage(WM_CLOSE, 0);
    }
    WindowMessage message;
    if (PeekWindowMessage(&message, 1)) {
        *last = message;
        if (message.message != WM_QUIT)
            MainWndProc(message.message, message.wParam);
    } else if (!shell.quitting) {
        if (RunPendingSeek() < 0)
            return 1;           // cut short: the window is closing
        const uint32_t now = PlatformTicks();
        BeginSessionFrame();
        RunFrame();
        HandleViewerKeys();
        EndSessionFrame(now);
        PlatformAdvanceVirtualClock();
        PlatformFrameCapWait();
    }
    return last->message != WM_QUIT;
}

int RunShell()
{
    InitLog();
    LogShowData();
    strcpy(shell.windowTitle, "Quellbrook");
    strcpy(shell.windowClassName, "Quellbrook");
    if (!PlatformOpenWindow(shell.windowTitle, 508, 327)) {
        // A --start past the end is the fault to mend first.
        if (!StartPastEndBeforeLoading())
            shell.windowFailed = 1;
        return 0;
    }
    shell.windowExists = 1;
    const int boxes = !platformOptions.headless;
    if (boxes) {
        PlatformSetMainWindowIcon();
        PlatformShowLoadingBox(shell.windowTitle, "Loading...");
    }

    setupFrameSizeHook = DialogFrameSize;
    setupNativeSizeHook = NativeFrameSize;
    if (boxes)
        UseRememberedWindow();
    AppInit();
    if (setupExitChosen || ShotsPastEnd()) {
        DestroyMainWindow();
        PostQuitMessage(0);
    } else {
        // Once loaded: the drawing threads are made, and counted in the log.
        StartWorkers();
    }

    if (boxes)
        PlatformCloseLoadingBox();
    if (boxes && videoSettings.chosenMode == Windowed)
        ChooseToggleTarget();

    if (shell.windowExists && !platformOptions.headless && videoSettings.chosenMode != NoMode)
        LogRenderer();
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
