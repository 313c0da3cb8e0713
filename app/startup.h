// Lines written once at start: data files that are missing or unreadable, and
// the drivers, mode and pixel layout in use.
#pragma once

// One line naming every missing or unreadable file (the archive, the three
// tracks) and the directory they were looked for in.
void LogMissingData();
// The vector level of the pixel loops, the video driver, the chosen mode and
// pixel layout, the audio driver; a line for a QB_PIXEL_FORMAT or a QB_SIMD
// that cannot be used.
void LogDevices();
// Without a display, before anything is loaded: 1 (and the line in
// viewer.startError) when --start lies past the end of its part or of the
// show as the scene files time them, so that the place's own fault is said
// rather than the missing display.
int StartPastEndBeforeLoading();
// Once loaded, in a run without keys: 1 (and the line in viewer.startError)
// when a --shot time lies at or past the end of what the run will play.
int ShotsPastEnd();
