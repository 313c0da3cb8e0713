// Full-screen "display modes" over SDL. A mode is a flip chain of two memory
// surfaces in one of eight 16/24/32-bit pixel formats; a flip uploads the new
// front surface into a texture of that format and shows it scaled to the
// screen with its aspect kept and black borders.
#include "platform/platform.h"
#include "platform/runtime.h"
#include "platform/sdlstate.h"
#include "platform/viewer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// A surface handed out to callers. pixels is the memory they draw into and references counts its
// holders. lost is set by MarkSurfacesLost and cleared only by PlatformRestoreSurface; while it is
// set, locks and flips are refused. Only the two instances inside the screen state exist, and the
// functions below tell them apart by address.
struct PlatformSurface {
    uint8_t* pixels;
    int references;
    int lost;
};

namespace {

// The one display mode and its flip chain. width, height, bits and pitch describe both surfaces,
// which always share one size. format is the SDL layout used by both the texture and the reported
// colour masks.
struct FullScreenState {
    int deviceReferences;
    int width, height, bits, bytesPerPixel, pitch;
    Uint32 format;
    SDL_Texture* texture;
    int textureInvalid;         // the renderer was reset: create the texture again
    PlatformSurface primary, back;
};
FullScreenState screen;

// The eight formats the row converters write, by converter index.
const Uint32 surfaceFormats[8] = {
    SDL_PIXELFORMAT_BGR555, SDL_PIXELFORMAT_RGB555, SDL_PIXELFORMAT_BGR565, SDL_PIXELFORMAT_RGB565,
    SDL_PIXELFORMAT_RGB24, SDL_PIXELFORMAT_BGR24, SDL_PIXELFORMAT_BGR888, SDL_PIXELFORMAT_RGB888,
};

const int formatDepth[8] = { 16, 16, 16, 16, 24, 24, 32, 32 };   // as the display counts them

// QB_PIXEL_FORMAT as an index 0..7; -1 when unset, -2 when not one of those.
int ForcedFormat()
{
    const char* forced = getenv("QB_PIXEL_FORMAT");
    if (!forced || !*forced)
        return -1;
    // Only a single digit counts: "7" gives 7, while "07", "8" or "7x" give -2.
    if (forced[0] >= '0' && forced[0] <= '7' && forced[1] == 0)
        return forced[0] - '0';
    return -2;
}

// The usual layout per depth; QB_PIXEL_FORMAT=0..7 picks another of the same depth.
Uint32 ChooseFormat(int bits)
{
    // Without a usable override the layouts at index 3, 5 and 7 are used, and any depth other than
    // 16 or 24 takes the 32-bit one.
    const int usual = bits == 16 ? 3 : bits == 24 ? 5 : 7;
    const int index = ForcedFormat();
    // An override of another depth is ignored here: QB_PIXEL_FORMAT=4 picks RGB24 for a 24-bit
    // mode but leaves a 32-bit mode at index 7.
    if (index >= 0 && formatDepth[index] == bits)
        return surfaceFormats[index];
    return surfaceFormats[usual];
}

// Replaces the texture with a streaming one of the mode's size and layout, which each flip uploads
// into. Returns 0 when there is no renderer or SDL refuses the texture.
int CreateTexture()
{
    if (!EnsureRenderer())
        return 0;
    if (screen.texture)
        SDL_DestroyTexture(screen.texture);
    screen.texture = SDL_CreateTexture(sdl.renderer, screen.format, SDL_TEXTUREACCESS_STREAMING,
                                       screen.width, screen.height);
    screen.textureInvalid = 0;
    return screen.texture != nullptr;
}

// Releases a surface's memory and its lost mark; reference counts are left to the caller.
void FreeSurface(PlatformSurface* surface)
{
    free(surface->pixels);
    surface->pixels = nullptr;
    surface->lost = 0;
}

}  // namespace

// With deviceReset the texture must be made again too, so flips report ResultSurfaceLost until
// PlatformRestoreSurface recreates it. Surfaces with no memory are left unmarked.
void MarkSurfacesLost(int deviceReset)
{
    if (deviceReset) {
        sdl.deviceReset = 1;
        screen.textureInvalid = 1;
    }
    if (screen.primary.pixels)
        screen.primary.lost = 1;
    if (screen.back.pixels)
        screen.back.lost = 1;
}

void PlatformSimulateSurfaceLoss(int deviceReset) { MarkSurfacesLost(deviceReset); }

// lastShown 2 would ask for the full screen's texture to be shown again, so it drops to 0 before
// that texture is destroyed.
void ReleaseFullScreenTexture()
{
    if (sdl.lastShown == 2)
        sdl.lastShown = 0;
    if (screen.texture)
        SDL_DestroyTexture(screen.texture);
    screen.texture = nullptr;
}

int PlatformCreateDisplayDevice()
{
    if (!EnsureRenderer())
        return ResultFailed;
    // The count is set to 1, not raised: one release ends the device however often it was created.
    screen.deviceReferences = 1;
    return ResultOk;
}

int PlatformSetExclusive(int fullScreen)
{
    // Leaving full screen needs only the window; entering it needs a display device as well.
    if (!sdl.window || (fullScreen && !screen.deviceReferences))
        return ResultFailed;
    if (fullScreen) {
        // Cover the display as a borderless window first: without a window
        // manager the full-screen request alone leaves the window as it was.
        SDL_Rect bounds{};
        // A negative index reports an SDL error; display 0 is then measured instead.
        const int display = SDL_GetWindowDisplayIndex(sdl.window);
        if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds) == 0) {
            SDL_SetWindowBordered(sdl.window, SDL_FALSE);
            SDL_SetWindowPosition(sdl.window, bounds.x, bounds.y);
            SDL_SetWindowSize(sdl.window, bounds.w, bounds.h);
        }
        SDL_RaiseWindow(sdl.window);
        if (SDL_SetWindowFullscreen(sdl.window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
            return ResultFailed;
        KeepKeyboardFocus();
        return ResultOk;
    }
    // Back to a bordered window; its earlier position and size are not put back here.
    SDL_SetWindowFullscreen(sdl.window, 0);
    SDL_SetWindowBordered(sdl.window, SDL_TRUE);
    return ResultOk;
}

int PlatformSetDisplayMode(int width, int height, int bits)
{
    // Sizes above 8192, or depths other than 16, 24 and 32, are refused before any state changes.
    if (!screen.deviceReferences || width <= 0 || height <= 0 || width > 8192 || height > 8192 ||
        (bits != 16 && bits != 24 && bits != 32))
        return ResultFailed;
    screen.width = width;
    screen.height = height;
    screen.bits = bits;
    screen.bytesPerPixel = bits / 8;
    // Rows are padded to a multiple of four bytes: 641 pixels at 24 bits is 1923 bytes, stored
    // with a pitch of 1924.
    screen.pitch = (width * screen.bytesPerPixel + 3) & ~3;
    screen.format = ChooseFormat(bits);
    // Each mode change makes a new texture, since its size and layout may differ.
    return CreateTexture() ? ResultOk : ResultFailed;
}

void PlatformRestoreDisplayMode()
{
    if (!sdl.window)
        return;
    SDL_SetWindowFullscreen(sdl.window, 0);
    SDL_SetWindowBordered(sdl.window, SDL_TRUE);
}

int PlatformCreateFlipChain(PlatformSurface** primary)
{
    *primary = nullptr;
    // Needs a mode set first (the texture exists) and no chain already made.
    if (!screen.texture || screen.primary.pixels)
        return ResultFailed;
    // Each surface gets pitch × height bytes, zeroed, which is black in every one of the eight
    // layouts.
    const size_t bytes = (size_t)screen.pitch * (size_t)screen.height;
    screen.primary.pixels = (uint8_t*)calloc(bytes, 1);
    screen.back.pixels = (uint8_t*)calloc(bytes, 1);
    if (!screen.primary.pixels || !screen.back.pixels) {
        // When only one allocation succeeded it is freed too, so a chain exists whole or not at
        // all.
        FreeSurface(&screen.primary);
        FreeSurface(&screen.back);
        return ResultFailed;
    }
    // The caller's pointer is the primary's one reference; the back surface has none until
    // PlatformGetBackBuffer.
    screen.primary.references = 1;
    screen.back.references = 0;
    *primary = &screen.primary;
    return ResultOk;
}

int PlatformGetBackBuffer(PlatformSurface* primary, PlatformSurface** backBuffer)
{
    *backBuffer = nullptr;
    // Only this chain's primary is accepted. Each successful call adds one reference to the back
    // surface, to be matched by PlatformReleaseSurface.
    if (primary != &screen.primary || !screen.back.pixels)
        return ResultFailed;
    screen.back.references++;
    *backBuffer = &screen.back;
    return ResultOk;
}

int PlatformDescribeSurface(PlatformSurface* surface, SurfaceDesc* desc)
{
    memset(desc, 0, sizeof *desc);
    // The description is zeroed first, so a failed call leaves no old values behind.
    if (!surface || !surface->pixels)
        return ResultFailed;
    desc->width = screen.width;
    desc->height = screen.height;
    desc->pitch = screen.pitch;
    desc->bits = screen.bits;
    int bpp = 0;
    Uint32 alpha = 0;
    // The masks come from SDL's description of the chosen layout; its bit count and alpha mask are
    // not used.
    SDL_PixelFormatEnumToMasks(screen.format, &bpp, &desc->redMask, &desc->greenMask, &desc->blueMask, &alpha);
    return ResultOk;
}

void* PlatformLockSurface(PlatformSurface* surface)
{
    // A lost surface gives no pointer, so the caller must restore it first. Locking is only a
    // pointer lookup, so unlocking has nothing to do.
    if (!surface || !surface->pixels || surface->lost)
        return nullptr;
    return surface->pixels;
}

void PlatformUnlockSurface(PlatformSurface*) { }

int PlatformFlip(PlatformSurface* primary)
{
    if (primary != &screen.primary || !screen.primary.pixels || !screen.back.pixels)
        return ResultFailed;
    // Any lost mark, or a reset renderer, stops the flip before the memory is swapped.
    if (screen.primary.lost || screen.back.lost || screen.textureInvalid)
        return ResultSurfaceLost;
    // The surfaces keep their identity; their memory changes places.
    uint8_t* front = screen.back.pixels;
    // After the swap the primary holds the picture just drawn into the back surface, and the back
    // surface holds the previous picture.
    screen.back.pixels = screen.primary.pixels;
    screen.primary.pixels = front;

    SDL_UpdateTexture(screen.texture, nullptr, front, screen.pitch);
    // The texture now carries the newest picture, so later redraws can show it again without a
    // flip.
    sdl.lastShown = 2;
    ShowFullScreenTexture();
    return ResultOk;
}

void ShowFullScreenTexture()
{
    // Does nothing while the texture is gone or must be made again.
    if (!screen.texture || screen.textureInvalid || !sdl.renderer)
        return;
    int outputWidth = 0, outputHeight = 0;
    SDL_GetRendererOutputSize(sdl.renderer, &outputWidth, &outputHeight);
    const ViewerPlatform& view = viewerPlatform;
    int from[4], to[4];
    // The source and target rectangles come from FullScreenRects, given the viewer's scaling and
    // frame size, the mode's size and the renderer's output size.
    FullScreenRects(view.scaling, view.frameWidth, view.frameHeight, screen.width, screen.height, outputWidth,
                    outputHeight, from, to);
    const SDL_Rect source{from[0], from[1], from[2], from[3]};
    const SDL_Rect target{to[0], to[1], to[2], to[3]};
    SDL_SetRenderDrawColor(sdl.renderer, 0, 0, 0, 255);
    // The whole output is cleared to black first, so anything outside the target rectangle is a
    // black border.
    SDL_RenderClear(sdl.renderer);
    SDL_RenderCopy(sdl.renderer, screen.texture, &source, &target);
    DrawOverlay(outputWidth, outputHeight);
    SDL_RenderPresent(sdl.renderer);
}

int PlatformFillSurface(PlatformSurface* surface)
{
    if (!surface || !surface->pixels)
        return ResultFailed;
    if (surface->lost)
        return ResultSurfaceLost;
    // Clears the row padding too, pitch × height bytes in all.
    memset(surface->pixels, 0, (size_t)screen.pitch * (size_t)screen.height);
    return ResultOk;
}

int PlatformRestoreSurface(PlatformSurface* surface)
{
    // Restoring either surface restores both, since they share one texture.
    if (!surface || !surface->pixels)
        return ResultFailed;
    // The texture is recreated only after a renderer reset; if that fails, both surfaces stay
    // lost.
    if (screen.textureInvalid && !CreateTexture())
        return ResultFailed;
    // A restored surface keeps its memory but not its contents.
    screen.primary.lost = 0;
    screen.back.lost = 0;
    return ResultOk;
}

int PlatformReleaseSurface(PlatformSurface* surface)
{
    // Returns the references left. The back surface's memory is never freed by its own release.
    if (surface == &screen.back) {
        if (screen.back.references > 0)
            screen.back.references--;
        return screen.back.references;
    }
    if (surface == &screen.primary) {
        if (screen.primary.references > 0)
            screen.primary.references--;
        // When the primary's last reference goes, both surfaces are freed and the back count is
        // zeroed. A back pointer still held then has no memory and fails to lock.
        if (screen.primary.references == 0) {
            // The chain goes with its primary surface.
            FreeSurface(&screen.primary);
            FreeSurface(&screen.back);
            screen.back.references = 0;
        }
        return screen.primary.references;
    }
    // Any other pointer changes nothing and reports 0.
    return 0;
}

int PlatformReleaseDisplayDevice()
{
    if (screen.deviceReferences > 0)
        screen.deviceReferences--;
    // At zero the texture goes and the mode is forgotten; the flip chain's memory is released only
    // through PlatformReleaseSurface.
    if (screen.deviceReferences == 0) {
        ReleaseFullScreenTexture();
        screen.width = screen.height = screen.bits = 0;
    }
    return screen.deviceReferences;
}

const char* PlatformPixelFormatName(int fullScreenBits)
{
    // Any other value, such as 0 for the window, names the window's texture layout.
    if (fullScreenBits != 16 && fullScreenBits != 24 && fullScreenBits != 32)
        return SDL_GetPixelFormatName(SDL_PIXELFORMAT_RGB888);     // the window's texture
    return SDL_GetPixelFormatName(ChooseFormat(fullScreenBits));
}

int PlatformCheckPixelFormatChoice(int fullScreenBits, char* text, size_t size)
{
    const int index = ForcedFormat();
    if (index == -1)
        return 1;
    const char* value = getenv("QB_PIXEL_FORMAT");
    if (index == -2) {
        snprintf(text, size, "QB_PIXEL_FORMAT=%s is not a layout number 0 to 7: the usual layout is used", value);
        return 0;
    }
    if (fullScreenBits != 16 && fullScreenBits != 24 && fullScreenBits != 32) {
        snprintf(text, size, "QB_PIXEL_FORMAT=%s is for full screen only: the window is not affected", value);
        return 0;
    }
    // For example, QB_PIXEL_FORMAT=6 with a 16-bit screen reports a 32-bit layout against 16 bits.
    if (formatDepth[index] != fullScreenBits) {
        snprintf(text, size, "QB_PIXEL_FORMAT=%s is a %d-bit layout, the screen has %d bits: the usual layout is used",
                 value, formatDepth[index], fullScreenBits);
        return 0;
    }
    return 1;
}
