// What the program's shell needs from the process around it: Ctrl+C, a
// frame-rate cap on the real clock, output paths checked before a run, and
// the names of the drivers in use for the start-up log.
#pragma once
#include <cstddef>
#include <cstdint>

// Ctrl+C (SIGINT, SIGTERM or SIGHUP) sets a flag that the message loop turns
// into a clean end; a second one ends the program at once with exit code 130,
// removing unfinished output files. Installed first thing in main; a SIGHUP
// ignored when the program started (nohup) stays ignored.
void PlatformCatchInterrupt();
int PlatformInterrupted();
// While a file that takes time to finish is written (a capture): a second
// signal waits for it too, and only a third ends the program at once.
void PlatformFinishOnSecondInterrupt(int finish);

// At most N frames a second on the real clock (0: no cap).
void PlatformSetFrameCap(int framesPerSecond);
// Milliseconds to wait before the next frame, from the tick count now; a late
// frame waits for nothing and the schedule starts again from it.
uint32_t PlatformFrameCapDelay();
void PlatformFrameCapWait();

// 1 when a file can be created at path: its directory exists and may be
// written, and path is not a directory. Otherwise 0 and why in error.
int PlatformCheckOutputPath(const char* path, char* error, size_t size);
// 1 when path names a file that can be read; 0 and why in error.
int PlatformCheckInputFile(const char* path, char* error, size_t size);

// Driver names for the log; "none" when that device is not in use.
const char* PlatformVideoDriverName();
const char* PlatformAudioDriverName();
// The pixel layout of the full-screen back buffer at this depth (an SDL name),
// or, with the window, the window's layout.
const char* PlatformPixelFormatName(int fullScreenBits);
// 0 and a sentence in text when QB_PIXEL_FORMAT is set but cannot be used for
// this depth (0 bits: the window, which never uses it); 1 otherwise.
int PlatformCheckPixelFormatChoice(int fullScreenBits, char* text, size_t size);
