// Entry, main window and message loop.
#pragma once
#include <cstdint>

#include "app/messages.h"

// The whole program after option parsing: start-up, message loop, the WM_QUIT code.
int RunShell();
intptr_t MainWndProc(uint32_t message, uintptr_t wParam);
void DestroyMainWindow();
void OnActivate();
void OnDeactivate();
// One pass of the message loop; 0 once WM_QUIT has been seen.
int MessageLoopStep(WindowMessage* last);
