// Display surfaces and presentation: the frame stretched into the window, or
// converted into a full-screen back buffer and flipped.
#pragma once
#include <cstdint>
#include "video/modes.h"

struct PlatformSurface;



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
