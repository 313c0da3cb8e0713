// State shared by the SDL-backed platform units (never included outside platform/).
#pragma once
#include <SDL.h>

struct SdlState {
    SDL_Window* window;
    SDL_Renderer* renderer;
    int videoReady;             // SDL video initialised and the window exists
    SDL_Texture* windowTexture; // the windowed path's frame texture
    int windowTextureWidth, windowTextureHeight;
    int deviceReset;            // textures must be created again
    char error[256];
};
extern SdlState sdl;

SDL_Renderer* EnsureRenderer();
void MarkSurfacesLost(int deviceReset);
void ReleaseFullScreenTexture();
// After a switch between full screen and window: the keys still reach the window.
void KeepKeyboardFocus();
// The information overlay over whatever was just copied to the renderer.
void DrawOverlay(int outputWidth, int outputHeight);
