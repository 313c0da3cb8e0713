// Lines written once at start: data files that are missing or unreadable, and
// the drivers, mode and pixel layout in use.
#pragma once

// Names each missing or unreadable file (the archive, the three tracks) and
// where it was looked for.
void LogMissingData();
// The video driver, the chosen mode and pixel layout, the audio driver; a
// line for a QB_PIXEL_FORMAT that cannot be used.
void LogDevices();
