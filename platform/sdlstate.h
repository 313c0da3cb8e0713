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
    int lastShown;              // the picture on screen: 0 none, 1 the window's texture, 2 the full screen's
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
// The full screen's last flipped picture, scaled, with the overlay, presented.
void ShowFullScreenTexture();
// Whether a key-down event is a press of its own: SDL takes a release
// followed at once by a press of the same key (taps arriving together) for
// the keyboard's auto-repeat; a "repeat" sooner after the key's first press
// than any auto-repeat comes is such a tap.
bool KeyPressStarts(const SDL_KeyboardEvent& key);
