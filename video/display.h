// Display surfaces and presentation: the frame stretched into the window, or
// converted into a full-screen back buffer and flipped.
#pragma once
#include <cstdint>

struct PlatformSurface;

enum VideoMode : int32_t {
    NotChosen = -1, NoMode = 0, Windowed = 1,
    FullScreen16 = 4, FullScreen24 = 8, FullScreen32 = 16,
};

struct VideoSettings {
    int32_t chosenMode;
    int32_t displayWidth, displayHeight;
    int8_t displayBits;
    int32_t sourceWidth, sourceHeight;
    int32_t currentMode;
    int32_t interlaced;
    int32_t active;
    int32_t surfacePitch;
    int32_t sourceRowBytes;
    int32_t savedWindowRect[4];     // x, y, width, height
};
extern VideoSettings videoSettings;

struct DisplaySurfaces {
    int32_t directDraw;             // 1 while the full-screen device is held
    PlatformSurface* primarySurface;
    PlatformSurface* backBuffer;
    int32_t converterIndex;
};
extern DisplaySurfaces displaySurfaces;

void OpenVideoMode(int sourceWidth, int sourceHeight, int skipDialog);
int OpenDisplay();
int CreateFlipChain();
void PresentFrame(const uint32_t* colourPlane);
void FlipPages();
int FlipPagesResult();
int ClearSurface(PlatformSurface* surface);
void ClearAllSurfaces();
void ToggleFullScreen();
int ReleaseDisplay();
int IsInterlaced();
int IsWindowed();
void SetDisplayActive(int active);
void ReportDisplayError(const char* text);
