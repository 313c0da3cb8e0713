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
