// Display surfaces and presentation over the platform layer: the windowed path
// stretches the frame over the client area; the full-screen path converts each
// row into a back buffer of the chosen format, centred, and flips.
#include "video/display.h"

#include "core/log.h"
#include "platform/platform.h"
#include "platform/viewer.h"
#include "video/convert.h"
#include "video/modes.h"

#include <vector>

// Set by OpenDisplay and CreateFlipChain, read by PresentFrame and the flip and clear calls, and
// emptied by ReleaseDisplay.
DisplaySurfaces displaySurfaces;

void ReportDisplayError(const char* text)
{
    PlatformCentreWindow(518, 408);
    PlatformMessageBox(text, "Message", BoxPlain);
}

int IsInterlaced() { return videoSettings.interlaced == 1; }
int IsWindowed() { return videoSettings.currentMode == Windowed; }
void SetDisplayActive(int active) { videoSettings.active = active; }

namespace {

// A frame larger than the mode, sampled down into its place there: each
// display pixel takes the frame pixel under its centre. Interlaced, every
// second display line is drawn from the half-height frame.
void PresentShrunk(const uint32_t* colourPlane, int rows, const int place[4], RowConverter convert,
                   uint8_t* destination, int step)
{
    const VideoSettings& v = videoSettings;
    // Kept across calls and resized only when the placed width changes, so a steady mode allocates
    // once.
    static std::vector<uint32_t> line;
    static std::vector<int> columns;
    const int width = place[2], height = place[3];
    if ((int)line.size() != width) {
        line.resize((size_t)width);
        columns.resize((size_t)width);
    }
    for (int x = 0; x < width; x++)
        columns[(size_t)x] = (int)(((2 * (int64_t)x + 1) * v.sourceWidth) / (2 * (int64_t)width));
    const int interlaced = v.interlaced == 1;
    // Interlaced, only the even display lines are drawn, half the height rounded up. A step of
    // twice the pitch skips the odd lines.
    const int lines = interlaced ? (height + 1) / 2 : height;
    for (int i = 0; i < lines; i++) {
        const int y = interlaced ? 2 * i : i;
        // The row is reckoned in full-frame rows, then halved because the interlaced plane holds
        // every second row. The clamp keeps it within the plane's rows.
        int row = (int)(((2 * (int64_t)y + 1) * v.sourceHeight) / (2 * (int64_t)height));
        if (interlaced)
            row >>= 1;
        if (row >= rows)
            row = rows - 1;
        const uint32_t* source = (const uint32_t*)((const uint8_t*)colourPlane + (size_t)row * (size_t)v.sourceRowBytes);
        // Gathers the sampled pixels into line, so one converter call writes the display row.
        for (int x = 0; x < width; x++)
            line[(size_t)x] = source[columns[(size_t)x]];
        convert(line.data(), destination, width);
        destination += step;
    }
}

}  // namespace

void OpenVideoMode(int sourceWidth, int sourceHeight, int skipDialog)
{
    VideoSettings& v = videoSettings;
    v.sourceWidth = sourceWidth;
    v.sourceHeight = sourceHeight;
    viewerPlatform.frameWidth = sourceWidth;
    viewerPlatform.frameHeight = sourceHeight;
    v.displayWidth = v.displayHeight = 0;

    // Enumeration ORs in a bit for each depth it finds; headless runs skip it and keep only this
    // starting value.
    modeTable.availableModes = 1;
    if (!platformOptions.headless)      // no display to ask
        EnumerateModes();

    const PlatformOptions& o = platformOptions;
    // A preset full-screen mode takes its size and depth from the options. Windowed and NoMode
    // leave the display size at zero.
    if (o.presetMode >= 0) {
        // Chosen on the command line: the dialog is skipped with that choice.
        v.chosenMode = o.presetMode;
        if (o.presetMode != Windowed && o.presetMode != NoMode) {
            v.displayWidth = o.presetWidth;
            v.displayHeight = o.presetHeight;
            v.displayBits = (int8_t)o.presetBits;
        }
        v.interlaced = o.presetInterlaced ? 1 : 0;
    } else if (skipDialog) {
        v.chosenMode = Windowed;
    } else {
        v.chosenMode = NotChosen;
        RunSetupDialog();
        // Its "Native resolution" box may have given the frame another size.
        viewerPlatform.frameWidth = v.sourceWidth;
        viewerPlatform.frameHeight = v.sourceHeight;
    }
    if (v.chosenMode == NoMode || v.chosenMode == NotChosen)
        return;

    PlatformShowWindow();
    // The client area takes a whole multiple of the frame's size (or the place
    // the window had last time); the window manager adds its frame.
    if (v.windowPlace[2] > 0 && v.windowPlace[3] > 0)
        PlatformPlaceWindow(v.windowPlace);
    else
        PlatformSetWindowClientSize(v.sourceWidth, v.sourceHeight);

    // Computed after the dialog, whose frame size hook may have changed sourceWidth. Frame rows
    // are 4 bytes per pixel with no padding. The pitch is an estimate that PresentFrame replaces
    // with the surface's own.
    v.currentMode = v.chosenMode;
    v.surfacePitch = (v.displayBits / 8) * v.displayWidth;
    v.sourceRowBytes = v.sourceWidth * 4;
    if (!OpenDisplay())
        ReportDisplayError("Can't open video mode");
}

int OpenDisplay()
{
    VideoSettings& v = videoSettings;
    DisplaySurfaces& d = displaySurfaces;
    // Saved before any full-screen switch, so ToggleFullScreen can put the window back.
    PlatformGetWindowRect(v.savedWindowRect);
    if (v.currentMode == NoMode) {
        ReportDisplayError("The mode table is not set (Tirn_Init)");
        return 0;
    }
    if (v.currentMode == Windowed) {
        PlatformShowCursor(1);
        PlatformShowWindow();
        return 1;
    }

    // Each failure below is reported and the steps go on. directDraw is set only when the device
    // was created, and ReleaseDisplay does nothing without it.
    if (PlatformCreateDisplayDevice() == ResultOk)
        d.directDraw = 1;
    else
        ReportDisplayError("Create FAILED\n");
    if (PlatformSetExclusive(1) != ResultOk)
        ReportDisplayError("SetCooperativeLevel FAILED\n");
    if (PlatformSetDisplayMode(v.displayWidth, v.displayHeight, v.displayBits) != ResultOk)
        ReportDisplayError("SetDisplayMode FAILED\n");
    PlatformShowCursor(0);
    CreateFlipChain();

    SurfaceDesc desc;
    PlatformDescribeSurface(d.backBuffer, &desc);
    LogPrintf("Scanline = %d\n", desc.pitch);

    // Blank both buffers (a flip after a lost surface clears both).
    FlipPages();
    FlipPages();
    ClearSurface(d.primarySurface);
    ClearSurface(d.backBuffer);
    FlipPages();
    FlipPages();
    ClearSurface(d.primarySurface);
    ClearSurface(d.backBuffer);
    return 1;
}

int CreateFlipChain()
{
    DisplaySurfaces& d = displaySurfaces;
    if (PlatformCreateFlipChain(&d.primarySurface) != ResultOk) {
        ReportDisplayError("Create Primary Surface FAILED\n");
        return 0;
    }
    if (PlatformGetBackBuffer(d.primarySurface, &d.backBuffer) != ResultOk) {
        ReportDisplayError("GetAttachedSurface FAILED\n");
        return 0;
    }
    SurfaceDesc desc;
    if (PlatformDescribeSurface(d.backBuffer, &desc) != ResultOk) {
        ReportDisplayError("GetSurfaceDesc FAILED\n");
        return 0;
    }
    // Formats with no converter return 0 and leave converterIndex at its previous value.
    const int index = ChooseConverter(desc.bits, desc.redMask, desc.greenMask);
    if (index < 0)
        return 0;
    d.converterIndex = index;
    return 1;
}

void PresentFrame(const uint32_t* colourPlane)
{
    VideoSettings& v = videoSettings;
    DisplaySurfaces& d = displaySurfaces;
    // An interlaced frame fills only half of the plane's rows.
    int rows = v.sourceHeight;
    if (v.interlaced == 1)
        rows >>= 1;

    if (v.currentMode == Windowed) {
        PlatformPresentWindow(colourPlane, v.sourceWidth, rows, v.sourceRowBytes);
        return;
    }

    // The pitch is read back every frame, since it can be wider than the width times the bytes per
    // pixel.
    uint8_t* surface = (uint8_t*)PlatformLockSurface(d.backBuffer);
    SurfaceDesc desc;
    PlatformDescribeSurface(d.backBuffer, &desc);
    v.surfacePitch = desc.pitch;
    // A surface not of the mode's size would put rows outside it: skip the copy.
    if (surface && desc.width == v.displayWidth && desc.height == v.displayHeight && v.sourceWidth > 0 &&
        v.sourceHeight > 0) {
        int place[4];
        FrameRectInMode(v.sourceWidth, v.sourceHeight, v.displayWidth, v.displayHeight, place);
        const int bytesPerPixel = v.displayBits / 8;
        uint8_t* destination = surface + place[0] * bytesPerPixel + (size_t)place[1] * (size_t)v.surfacePitch;
        // The mask keeps any stored index inside the eight-entry table.
        const RowConverter convert = rowConverters[d.converterIndex & 7];
        const int step = v.interlaced == 1 ? 2 * v.surfacePitch : v.surfacePitch;
        if (place[2] == v.sourceWidth && place[3] == v.sourceHeight) {
            // Centred on whole pixels and whole rows, also for odd margins.
            const uint8_t* source = (const uint8_t*)colourPlane;
            for (int row = 0; row < rows; row++) {
                convert((const uint32_t*)source, destination, v.sourceWidth);
                source += v.sourceRowBytes;
                destination += step;
            }
        } else {
            PresentShrunk(colourPlane, rows, place, convert, destination, step);
        }
    }
    // Unlocked even when the copy was skipped.
    PlatformUnlockSurface(d.backBuffer);
}

int FlipPagesResult()
{
    VideoSettings& v = videoSettings;
    DisplaySurfaces& d = displaySurfaces;
    // In a window, without a primary surface, or while inactive, there is nothing to flip, and the
    // result counts as success.
    if (v.currentMode == Windowed || !d.primarySurface || v.active == 0)
        return ResultOk;
    for (;;) {
        const int result = PlatformFlip(d.primarySurface);
        // A lost surface is restored and both buffers blanked, but the frame is not flipped; the
        // caller gets the lost result.
        if (result == ResultSurfaceLost) {
            PlatformRestoreSurface(d.primarySurface);
            if (d.primarySurface)
                ClearSurface(d.primarySurface);
            if (d.backBuffer)
                ClearSurface(d.backBuffer);
            return result;
        }
        if (result != ResultStillDrawing)
            return result;
    }
}

void FlipPages() { FlipPagesResult(); }

int ClearSurface(PlatformSurface* surface)
{
    if (!surface)
        return 0;
    // Retries while the device is still drawing. A lost surface is restored but not filled by this
    // call.
    for (;;) {
        const int result = PlatformFillSurface(surface);
        if (result == ResultSurfaceLost) {
            PlatformRestoreSurface(surface);
            return result;
        }
        if (result != ResultStillDrawing)
            return result;
    }
}

void ClearAllSurfaces()
{
    // Only an active full-screen mode has surfaces. Each buffer is filled twice, alternating back
    // and primary.
    if (videoSettings.active == 1 && videoSettings.currentMode != Windowed) {
        ClearSurface(displaySurfaces.backBuffer);
        ClearSurface(displaySurfaces.primarySurface);
        ClearSurface(displaySurfaces.backBuffer);
        ClearSurface(displaySurfaces.primarySurface);
    }
}

namespace {

// A windowed start's full-screen mode: the one set for it if it holds the
// frame, else the desktop's size (at least the frame's) at 32 bits.
int ChooseToggleMode()
{
    VideoSettings& v = videoSettings;
    // Any toggleMode other than the 16-bit and 24-bit modes counts as 32 bits.
    const int bits = v.toggleMode == FullScreen16 ? 16 : v.toggleMode == FullScreen24 ? 24 : 32;
    if (v.toggleMode && v.toggleWidth >= v.sourceWidth && v.toggleHeight >= v.sourceHeight) {
        v.displayWidth = v.toggleWidth;
        v.displayHeight = v.toggleHeight;
        v.displayBits = (int8_t)bits;
        return v.toggleMode;
    }
    int width = 0, height = 0;
    // With no desktop size, returning Windowed tells ToggleFullScreen there is no mode to switch
    // to.
    if (!PlatformDesktopSize(&width, &height))
        return Windowed;
    v.displayWidth = width > v.sourceWidth ? width : v.sourceWidth;
    v.displayHeight = height > v.sourceHeight ? height : v.sourceHeight;
    v.displayBits = 32;
    return FullScreen32;
}

}  // namespace

void ToggleFullScreen()
{
    VideoSettings& v = videoSettings;
    DisplaySurfaces& d = displaySurfaces;
    // Leaving full screen needs the device and both surfaces. A full-screen mode missing any of
    // them reopens the display instead.
    if (v.currentMode != Windowed && d.directDraw && d.primarySurface && d.backBuffer) {
        ReleaseDisplay();
        v.currentMode = Windowed;
        PlatformShowCursor(1);
        PlatformSetWindowRect(v.savedWindowRect);
        return;
    }
    // A full-screen start returns to its chosen mode, whose size and depth are still in
    // videoSettings. A windowed start picks a mode here.
    const int mode = v.chosenMode == Windowed ? ChooseToggleMode() : v.chosenMode;
    if (mode == Windowed) {
        LogProblem("No full-screen mode to switch to\n");
        return;
    }
    v.currentMode = mode;
    v.surfacePitch = (v.displayBits / 8) * v.displayWidth;
    OpenDisplay();
}

int ReleaseDisplay()
{
    DisplaySurfaces& d = displaySurfaces;
    if (!d.directDraw)
        return 1;
    // Exclusive access and the desktop mode are given back before the surfaces, and then the
    // device, are released.
    PlatformSetExclusive(0);
    PlatformRestoreDisplayMode();
    if (d.backBuffer) {
        PlatformReleaseSurface(d.backBuffer);
        d.backBuffer = nullptr;
    }
    if (d.primarySurface) {
        // On failure this returns with directDraw still 1 and the primary surface still held.
        if (PlatformReleaseSurface(d.primarySurface) != 0) {
            ReportDisplayError("DDraw: Can't release primary surface");
            return 0;
        }
        d.primarySurface = nullptr;
    }
    if (PlatformReleaseDisplayDevice() != 0) {
        ReportDisplayError("DDraw: Can't release DDRAW object");
        return 0;
    }
    d.directDraw = 0;
    return 1;
}
