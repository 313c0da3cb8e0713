// The window's message queue: a small stand-in for the Win32 one, fed by the
// platform's window events and by the sequencer.
#pragma once
#include <cstdint>

enum WindowMessageId : uint32_t {
    WM_NULL = 0x0000, WM_DESTROY = 0x0002, WM_PAINT = 0x000F, WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012, WM_ERASEBKGND = 0x0014, WM_ACTIVATEAPP = 0x001C,
    WM_SETCURSOR = 0x0020, WM_TIMER = 0x0113,
};

struct WindowMessage {
    uint32_t message;
    uintptr_t wParam;
};

constexpr int messageQueueSize = 64;

struct WindowShell {
    int windowExists;           // the main window (the headless run has a virtual one)
    int quitting;               // set on WM_DESTROY: no more frames
    int quitPosted;
    uintptr_t quitCode;
    WindowMessage queue[messageQueueSize];
    int queueHead, queueCount;
    int timerRunning;
    uint32_t timerStart;        // tick of the last timer message
    int windowFailed;           // no display: the run ends at once
    int interruptSeen;          // Ctrl+C has asked the window to close
    char windowTitle[100];
    char windowClassName[100];
};
extern WindowShell shell;

void PostWindowMessage(uint32_t message, uintptr_t wParam);
void PostQuitMessage(int code);
// Takes (remove) or looks at the next message; 0 when the queue is empty.
int PeekWindowMessage(WindowMessage* message, int remove);
// Takes in the platform's events, then says whether `message` waits in the queue.
int WindowMessageWaiting(uint32_t message);
