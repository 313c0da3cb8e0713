// The main window over SDL: creation, events, cursor, message boxes and the
// windowed presentation (the frame stretched over the client area).
#include "platform/platform.h"
#include "platform/sdlstate.h"
#include "platform/viewer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

SdlState sdl;

int PlatformOpenWindow(const char* title, int width, int height)
{
    if (platformOptions.headless)
        return 1;
    const char* requested = getenv("SDL_VIDEODRIVER");
    const int chosenByUser = requested && *requested;
    // With neither an X nor a Wayland display named, skip those drivers: the
    // Wayland one would print its own complaint before ours.
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    if (!chosenByUser && !(x11 && *x11) && !(wayland && *wayland))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "kmsdrm,offscreen,dummy");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        snprintf(sdl.error, sizeof sdl.error, "cannot open a display (%s)", SDL_GetError());
        return 0;
    }
    // Without a display SDL falls back on drivers that show nothing; only a
    // driver the user named in SDL_VIDEODRIVER is taken as meant.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!chosenByUser && driver && (!strcmp(driver, "offscreen") || !strcmp(driver, "dummy"))) {
        snprintf(sdl.error, sizeof sdl.error, "no display found (SDL would draw with its invisible '%s' driver)",
                 driver);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return 0;
    }
    sdl.window = SDL_CreateWindow(title, 0, 0, width, height, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!sdl.window) {
        snprintf(sdl.error, sizeof sdl.error, "cannot create the window (%s)", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return 0;
    }
    sdl.videoReady = 1;
    return 1;
}

SDL_Renderer* EnsureRenderer()
{
    if (!sdl.window)
        return nullptr;
    if (!sdl.renderer) {
        // In step with the display's refresh unless asked otherwise: no tearing, no busy core.
        const Uint32 pacing = viewerPlatform.noVsync ? 0 : SDL_RENDERER_PRESENTVSYNC;
        sdl.renderer = SDL_CreateRenderer(sdl.window, -1, pacing);
        if (!sdl.renderer)
            sdl.renderer = SDL_CreateRenderer(sdl.window, -1, 0);
        if (!sdl.renderer)
            sdl.renderer = SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_SOFTWARE);
        if (!sdl.renderer)
            snprintf(sdl.error, sizeof sdl.error, "cannot create a renderer (%s)", SDL_GetError());
    }
    return sdl.renderer;
}

int PlatformRendererInfo(char* name, size_t size, int* vsync)
{
    SDL_RendererInfo info;
    if (!EnsureRenderer() || SDL_GetRendererInfo(sdl.renderer, &info) != 0)
        return 0;
    snprintf(name, size, "%s", info.name ? info.name : "?");
    *vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    return 1;
}

void PlatformCloseWindow()
{
    ReleaseFullScreenTexture();
    if (sdl.windowTexture)
        SDL_DestroyTexture(sdl.windowTexture);
    sdl.windowTexture = nullptr;
    sdl.lastShown = 0;
    if (sdl.renderer)
        SDL_DestroyRenderer(sdl.renderer);
    sdl.renderer = nullptr;
    if (sdl.window)
        SDL_DestroyWindow(sdl.window);
    sdl.window = nullptr;
}

void PlatformShutdown()
{
    PlatformCloseWindow();
    if (sdl.videoReady)
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    sdl.videoReady = 0;
}

int PlatformDesktopSize(int* width, int* height)
{
    SDL_DisplayMode mode;
    if (!sdl.videoReady || SDL_GetDesktopDisplayMode(0, &mode) != 0 || mode.w <= 0 || mode.h <= 0)
        return 0;
    *width = mode.w;
    *height = mode.h;
    return 1;
}

void PlatformShowWindow()
{
    if (!sdl.window)
        return;
    // The renderer first: making it may replace the window's X window, which
    // the window manager would then place anew.
    EnsureRenderer();
    SDL_ShowWindow(sdl.window);
    SDL_RaiseWindow(sdl.window);
    SDL_PumpEvents();       // the window manager's frame size, if it has told it
}

namespace {

// The usable area of the window's display less the window manager's frame
// around the client area (none known: none).
SDL_Rect ClientRoom(int* left, int* top)
{
    SDL_Rect usable{0, 0, 0, 0};
    const int index = SDL_GetWindowDisplayIndex(sdl.window);
    if (SDL_GetDisplayUsableBounds(index < 0 ? 0 : index, &usable) != 0)
        return SDL_Rect{0, 0, 0, 0};
    int t = 0, l = 0, b = 0, r = 0;
    if (SDL_GetWindowBordersSize(sdl.window, &t, &l, &b, &r) != 0)
        t = l = b = r = 0;
    *left = l;
    *top = t;
    return SDL_Rect{usable.x + l, usable.y + t, usable.w - l - r, usable.h - t - b};
}

// Puts the client area's top-left corner at x, y. The window manager puts
// its frame around it, and SDL may not know the frame's size yet (the window
// just shown, its borders just back after full screen): then the window lands
// off by the frame. The place reached is checked and the request corrected.
// An offset larger than any frame means someone else (the user, the window
// manager) moved the window meanwhile: that place is kept, not fought.
void MoveClientTo(int x, int y)
{
    const int largestFrame = 64;
    SDL_PumpEvents();
    int askX = x, askY = y;
    for (int attempt = 0; attempt < 3; attempt++) {
        SDL_SetWindowPosition(sdl.window, askX, askY);
        int atX = x, atY = y;
        SDL_GetWindowPosition(sdl.window, &atX, &atY);
        if (atX == x && atY == y)
            return;
        if (SDL_abs(atX - x) > largestFrame || SDL_abs(atY - y) > largestFrame)
            return;
        askX -= atX - x;
        askY -= atY - y;
    }
}

}  // namespace

void PlatformSetWindowClientSize(int width, int height)
{
    if (!sdl.window)
        return;
    int left = 0, top = 0, w = width, h = height;
    const SDL_Rect room = ClientRoom(&left, &top);
    if (room.w > 0 && room.h > 0)
        WindowClientSize(width, height, room.w, room.h, &w, &h);
    SDL_SetWindowSize(sdl.window, w, h);
    if (room.w > 0 && room.h > 0)
        MoveClientTo(room.x + (room.w - w) / 2, room.y + (room.h - h) / 2);
    else
        SDL_SetWindowPosition(sdl.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

void PlatformPlaceWindow(const int rect[4])
{
    if (!sdl.window)
        return;
    int left = 0, top = 0;
    const SDL_Rect room = ClientRoom(&left, &top);
    int x = rect[0], y = rect[1], w = rect[2], h = rect[3];
    if (room.w > 0 && room.h > 0) {
        // A remembered place on a screen that has since become smaller (or
        // gone) is brought back whole onto this one.
        w = SDL_min(w, room.w);
        h = SDL_min(h, room.h);
        x = SDL_max(room.x, SDL_min(x, room.x + room.w - w));
        y = SDL_max(room.y, SDL_min(y, room.y + room.h - h));
    }
    SDL_SetWindowSize(sdl.window, w, h);
    MoveClientTo(x, y);
}


void PlatformCentreWindow(int width, int height)
{
    if (!sdl.window)
        return;
    SDL_Rect usable{};
    SDL_GetDisplayUsableBounds(0, &usable);
    SDL_SetWindowSize(sdl.window, width, height);
    SDL_SetWindowPosition(sdl.window, usable.x + (usable.w - width) / 2, usable.y + (usable.h - height) / 2);
}

void PlatformGetWindowRect(int rect[4])
{
    rect[0] = rect[1] = rect[2] = rect[3] = 0;
    if (!sdl.window)
        return;
    SDL_GetWindowPosition(sdl.window, &rect[0], &rect[1]);
    SDL_GetWindowSize(sdl.window, &rect[2], &rect[3]);
}

void PlatformSetWindowRect(const int rect[4])
{
    if (!sdl.window)
        return;
    if (rect[2] > 0 && rect[3] > 0)
        SDL_SetWindowSize(sdl.window, rect[2], rect[3]);
    SDL_ShowWindow(sdl.window);
    MoveClientTo(rect[0], rect[1]);
    KeepKeyboardFocus();
}

void KeepKeyboardFocus()
{
    // Without a window manager a window that is mapped again (borders on or
    // off) does not get the focus back by itself: the keys would go nowhere.
    SDL_RaiseWindow(sdl.window);
    SDL_SetWindowInputFocus(sdl.window);
    // The releases of the keys that made the switch can arrive while the focus
    // moves and be lost; keys held on press again as their repeats come in.
    SDL_ResetKeyboard();
}

void PlatformShowCursor(int show)
{
    if (sdl.videoReady)
        SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

int PlatformHasDisplay() { return sdl.videoReady; }

const char* PlatformLastError() { return sdl.error; }

int PlatformPollEvent(PlatformEvent* event)
{
    *event = EventNone;
    if (!sdl.videoReady)
        return 0;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            *event = EventClose;
            return 1;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE: *event = EventClose; return 1;
            case SDL_WINDOWEVENT_FOCUS_GAINED: *event = EventActivate; return 1;
            case SDL_WINDOWEVENT_FOCUS_LOST: *event = EventDeactivate; return 1;
            case SDL_WINDOWEVENT_EXPOSED: *event = EventPaint; return 1;
            default: break;
            }
            break;
        case SDL_MOUSEMOTION:
            *event = EventMouseMove;
            return 1;
        case SDL_RENDER_TARGETS_RESET:
            MarkSurfacesLost(0);
            *event = EventSurfacesLost;
            return 1;
        case SDL_RENDER_DEVICE_RESET:
            MarkSurfacesLost(1);
            *event = EventSurfacesLost;
            return 1;
        default:
            break;      // keys are read as a state array by the keyboard unit
        }
    }
    return 0;
}

int PlatformMessageBox(const char* text, const char* caption, int icon)
{
    const char* noninteractive = getenv("QB_NONINTERACTIVE");
    if (sdl.videoReady && !platformOptions.headless && !(noninteractive && *noninteractive)) {
        const Uint32 flags = icon == BoxError ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
        if (SDL_ShowSimpleMessageBox(flags, caption, text, nullptr) == 0)
            return 1;
    }
    // One line on standard error: drop the trailing line ends of the box text.
    size_t length = strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r'))
        length--;
    fprintf(stderr, "%s: %.*s\n", caption, (int)length, text);
    return 1;
}

namespace {
void ShowWindowTexture();
}

void PlatformPresentWindow(const uint32_t* pixels, int width, int rows, int pitchBytes)
{
    if (width <= 0 || rows <= 0 || !EnsureRenderer())
        return;
    if (sdl.deviceReset) {
        if (sdl.windowTexture)
            SDL_DestroyTexture(sdl.windowTexture);
        sdl.windowTexture = nullptr;
        sdl.deviceReset = 0;
    }
    if (!sdl.windowTexture || sdl.windowTextureWidth != width || sdl.windowTextureHeight != rows) {
        if (sdl.windowTexture)
            SDL_DestroyTexture(sdl.windowTexture);
        // XRGB8888: red in bits 16..23, the fourth byte ignored.
        sdl.windowTexture = SDL_CreateTexture(sdl.renderer, SDL_PIXELFORMAT_RGB888,
                                              SDL_TEXTUREACCESS_STREAMING, width, rows);
        sdl.windowTextureWidth = width;
        sdl.windowTextureHeight = rows;
        if (!sdl.windowTexture)
            return;
    }
    SDL_UpdateTexture(sdl.windowTexture, nullptr, pixels, pitchBytes);
    sdl.lastShown = 1;
    ShowWindowTexture();
}

void PlatformPresentAgain()
{
    if (!sdl.renderer || sdl.deviceReset)
        return;
    if (sdl.lastShown == 1)
        ShowWindowTexture();
    else if (sdl.lastShown == 2)
        ShowFullScreenTexture();
}

namespace {

void ShowWindowTexture()
{
    if (!sdl.windowTexture)
        return;
    // The window keeps the frame's aspect (black bars) unless asked to stretch;
    // an interlaced frame's half-height rows still cover the full frame height.
    int outputWidth = 0, outputHeight = 0, rect[4];
    SDL_GetRendererOutputSize(sdl.renderer, &outputWidth, &outputHeight);
    const int shownHeight = viewerPlatform.frameHeight > 0 ? viewerPlatform.frameHeight : sdl.windowTextureHeight;
    const int mode = viewerPlatform.scaling == ScalingDefault ? ScalingFit : viewerPlatform.scaling;
    ScaledRect(mode, sdl.windowTextureWidth, shownHeight, outputWidth, outputHeight, rect);
    const SDL_Rect target{rect[0], rect[1], rect[2], rect[3]};
    SDL_SetRenderDrawColor(sdl.renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl.renderer);
    SDL_RenderCopy(sdl.renderer, sdl.windowTexture, nullptr, &target);
    DrawOverlay(outputWidth, outputHeight);
    SDL_RenderPresent(sdl.renderer);
}

}  // namespace
