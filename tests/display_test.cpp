// Full-screen presentation on a private Xvfb server: the frame centred in the
// back buffer by the row converter of its format, black borders, interlacing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <thread>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "platform/platform.h"
#include "tests/xvfb.h"
#include "video/convert.h"
#include "platform/viewer.h"
#include "video/display.h"

#if QB_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace {

XvfbServer server;

class FullScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!StartXvfb(&server))
            return;
        setenv("DISPLAY", server.display.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        setenv("QB_NONINTERACTIVE", "1", 1);        // display errors to standard error
        logState.mirrorToStderr = 0;
        platformOptions.headless = 0;
        opened = PlatformOpenWindow("Quellbrook", 508, 327);
    }
    static void TearDownTestSuite()
    {
        PlatformShutdown();
        StopXvfb(&server);
    }
    void SetUp() override
    {
        if (!opened)
            GTEST_SKIP() << "Xvfb is not available";
        // A frame of distinct pixels with a fourth byte that must not show.
        source.resize(500 * 300);
        for (int y = 0; y < 300; y++)
            for (int x = 0; x < 500; x++)
                source[(size_t)y * 500 + (size_t)x] = 0xA5000000u | (uint32_t)(x * 0x10307 + y * 0x2050B);
    }
    void TearDown() override
    {
        if (opened) {
            EXPECT_EQ(1, ReleaseDisplay());
            EXPECT_EQ(0, displaySurfaces.directDraw);
            unsetenv("QB_PIXEL_FORMAT");
        }
    }

    static void Open(int width, int height, int bits, int interlaced, int frameWidth = 500, int frameHeight = 300)
    {
        VideoSettings& v = videoSettings;
        v = VideoSettings{};
        v.chosenMode = v.currentMode = bits == 16 ? FullScreen16 : bits == 24 ? FullScreen24 : FullScreen32;
        v.displayWidth = width;
        v.displayHeight = height;
        v.displayBits = (int8_t)bits;
        v.sourceWidth = frameWidth;
        v.sourceHeight = frameHeight;
        v.sourceRowBytes = frameWidth * 4;
        v.interlaced = interlaced;
        v.active = 1;
        ASSERT_EQ(1, OpenDisplay());
        ASSERT_NE(nullptr, displaySurfaces.backBuffer);
    }

    // A run started in a window with the 500 x 300 frame.
    static VideoSettings& Windowed500x300(int interlaced)
    {
        VideoSettings& v = videoSettings;
        v = VideoSettings{};
        v.chosenMode = v.currentMode = Windowed;
        v.sourceWidth = 500;
        v.sourceHeight = 300;
        v.sourceRowBytes = 2000;
        v.interlaced = interlaced;
        v.active = 1;
        return v;
    }

    static int opened;
    std::vector<uint32_t> source;
};
int FullScreen::opened;

TEST_F(FullScreen, FrameCentredInEveryFormatWithBlackBorders)
{
    struct Case { int width, height, bits; const char* format; int converter; int left, top; };
    const Case cases[] = {
        { 640, 480, 16, nullptr, IndexRgb565, 70, 90 },
        { 640, 480, 16, "0", IndexBgr555, 70, 90 },
        { 640, 480, 16, "1", IndexRgb555, 70, 90 },
        { 640, 480, 16, "2", IndexBgr565, 70, 90 },
        { 800, 600, 24, nullptr, IndexRgb888, 150, 150 },
        { 800, 600, 24, "4", IndexBgr888, 150, 150 },
        { 1024, 768, 32, nullptr, IndexXrgb8888, 262, 234 },
        { 1024, 768, 32, "6", IndexXbgr8888, 262, 234 },
        { 641, 481, 16, nullptr, IndexRgb565, 70, 90 },      // odd margins: whole pixels, whole rows
        { 500, 300, 24, nullptr, IndexRgb888, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits << " format "
                                        << (c.format ? c.format : "usual"));
        if (c.format)
            setenv("QB_PIXEL_FORMAT", c.format, 1);
        else
            unsetenv("QB_PIXEL_FORMAT");
        Open(c.width, c.height, c.bits, 0);
        EXPECT_EQ(c.converter, displaySurfaces.converterIndex);
        PresentFrame(source.data());
        const uint8_t* surface = (const uint8_t*)PlatformLockSurface(displaySurfaces.backBuffer);
        ASSERT_NE(nullptr, surface);
        const int bpp = c.bits / 8, pitch = videoSettings.surfacePitch;
        ASSERT_GE(pitch, c.width * bpp);
        std::vector<uint8_t> row(500 * 4);
        for (int y = 0; y < c.height; y++) {
            const uint8_t* line = surface + (size_t)y * pitch;
            const bool inside = y >= c.top && y < c.top + 300;
            if (inside) {
                rowConvertersScalar[c.converter](source.data() + (size_t)(y - c.top) * 500, row.data(), 500);
                ASSERT_EQ(0, memcmp(line + c.left * bpp, row.data(), 500 * (size_t)bpp)) << "row " << y;
            }
            for (int x = 0; x < c.width; x++) {
                if (inside && x >= c.left && x < c.left + 500)
                    continue;
                for (int b = 0; b < bpp; b++)
                    ASSERT_EQ(0, line[x * bpp + b]) << "border at " << x << ", " << y;
            }
        }
        PlatformUnlockSurface(displaySurfaces.backBuffer);
        FlipPages();
        ASSERT_EQ(1, ReleaseDisplay());
    }
}

TEST_F(FullScreen, InterlacedWritesEverySecondLineFromTheCentredTop)
{
    Open(640, 480, 32, 1);
    PresentFrame(source.data());
    const uint8_t* surface = (const uint8_t*)PlatformLockSurface(displaySurfaces.backBuffer);
    ASSERT_NE(nullptr, surface);
    const int pitch = videoSettings.surfacePitch;
    for (int y = 0; y < 480; y++) {
        const uint32_t* line = (const uint32_t*)(surface + (size_t)y * pitch);
        const bool written = y >= 90 && y < 390 && (y - 90) % 2 == 0;
        for (int x = 0; x < 640; x++) {
            const bool inside = written && x >= 70 && x < 570;
            const uint32_t want = inside ? source[(size_t)(y - 90) / 2 * 500 + (size_t)(x - 70)] : 0;
            ASSERT_EQ(want, line[x]) << x << ", " << y;
        }
    }
}

// A frame larger than the mode: 1000 x 600 in 640 x 480 is shown 640 x 384
// (600 * 640 / 1000), rows 48 to 431; each pixel is the frame's pixel under
// its centre. Interlaced, only every second of those lines is drawn.
TEST_F(FullScreen, LargerFrameShrunkIntoTheMode)
{
    std::vector<uint32_t> large(1000 * 600);
    for (int y = 0; y < 600; y++)
        for (int x = 0; x < 1000; x++)
            large[(size_t)y * 1000 + (size_t)x] = (uint32_t)(x << 12 | y);
    for (int interlaced = 0; interlaced <= 1; interlaced++) {
        SCOPED_TRACE(interlaced ? "interlaced" : "progressive");
        Open(640, 480, 32, interlaced, 1000, 600);
        PresentFrame(large.data());
        const uint8_t* surface = (const uint8_t*)PlatformLockSurface(displaySurfaces.backBuffer);
        ASSERT_NE(nullptr, surface);
        const int pitch = videoSettings.surfacePitch;
        auto at = [&](int x, int y) { return ((const uint32_t*)(surface + (size_t)y * pitch))[x]; };
        // Corners and centre of the picture: (0, 0), (999, 599) and (500, 300) of the frame;
        // line 430 shows row 765 * 600 / 768 = 597.
        // Interlaced, display line 48 + 2i shows row (2 * 2i + 1) * 600 / 768 of the
        // full frame, which is row / 2 of the half-height frame.
        EXPECT_EQ(0u << 12 | 0u, at(0, 48));
        EXPECT_EQ(500u << 12 | (interlaced ? 150u : 300u), at(320, 240));
        if (!interlaced) {
            EXPECT_EQ(999u << 12 | 599u, at(639, 431));
        }
        EXPECT_EQ(999u << 12 | (interlaced ? 298u : 597u), at(639, 430));
        for (int y = 0; y < 480; y++) {
            const bool drawn = y >= 48 && y < 432 && (!interlaced || (y - 48) % 2 == 0);
            for (int x = 0; x < 640 && !drawn; x++)
                ASSERT_EQ(0u, at(x, y)) << x << ", " << y;
        }
        ASSERT_EQ(1, ReleaseDisplay());
    }
}

#if QB_HAVE_X11
// The screen's pixel at x, y as 0xRRGGBB; ~0 when it cannot be read.
uint32_t ScreenPixel(int x, int y)
{
    Display* display = XOpenDisplay(server.display.c_str());
    if (!display)
        return ~0u;
    uint32_t pixel = ~0u;
    if (XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap)) {
        pixel = (uint32_t)XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return pixel;
}

// Paints the whole screen black over every window, as another program could.
void BlackenScreen()
{
    Display* display = XOpenDisplay(server.display.c_str());
    if (!display)
        return;
    const Window root = DefaultRootWindow(display);
    XGCValues values{};
    values.subwindow_mode = IncludeInferiors;
    values.foreground = BlackPixel(display, DefaultScreen(display));
    GC gc = XCreateGC(display, root, GCSubwindowMode | GCForeground, &values);
    XFillRectangle(display, root, gc, 0, 0, (unsigned)DisplayWidth(display, 0), (unsigned)DisplayHeight(display, 0));
    XFreeGC(display, gc);
    XSync(display, False);
    XCloseDisplay(display);
}

// Shows the picture until the screen's pixel at x, y has its colour (the
// window may still be on its way); the deadline only ends a hang.
bool ShownAt(const std::function<void()>& show, int x, int y, uint32_t colour)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
        show();
        if (ScreenPixel(x, y) == colour)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}
#endif

// While a seek replays the show the frame buffer holds no picture: the screen
// shows the last picture again (with the overlay), in full screen and in a window.
TEST_F(FullScreen, LastPictureShownAgainWhateverTheFrameBufferHolds)
{
#if !QB_HAVE_X11
    GTEST_SKIP() << "built without X11";
#else
    std::vector<uint32_t> picture(500 * 300, 0x336699), black(500 * 300, 0);
    PlatformShowWindow();
    Open(640, 480, 32, 0);
    // The server's 1024 x 768 screen: its middle is the frame's middle.
    ASSERT_TRUE(ShownAt([&] { PresentFrame(picture.data()); FlipPages(); }, 512, 384, 0x336699));
    PresentFrame(black.data());         // a replay's picture, never flipped
    BlackenScreen();
    ASSERT_EQ(0u, ScreenPixel(512, 384));
    PlatformPresentAgain();
    EXPECT_EQ(0x336699u, ScreenPixel(512, 384)) << "full screen";

    ToggleFullScreen();
    ASSERT_EQ(Windowed, videoSettings.currentMode);
    int rect[4];
    PlatformGetWindowRect(rect);
    const int middleX = rect[0] + rect[2] / 2, middleY = rect[1] + rect[3] / 2;
    ASSERT_TRUE(ShownAt([&] { PresentFrame(picture.data()); }, middleX, middleY, 0x336699));
    BlackenScreen();
    ASSERT_EQ(0u, ScreenPixel(middleX, middleY));
    PlatformPresentAgain();
    EXPECT_EQ(0x336699u, ScreenPixel(middleX, middleY)) << "window";
#endif
}

// Interlaced in a window: the 150 rows drawn are stretched over the frame's
// full height, so no line of the picture is black (in full screen every
// second line stays black, as the test above shows).
TEST_F(FullScreen, InterlacedWindowStretchesTheHalfFrame)
{
#if !QB_HAVE_X11
    GTEST_SKIP() << "built without X11";
#else
    // The rows drawn hold the picture; the rows below them are not drawn.
    std::vector<uint32_t> half(500 * 300, 0);
    std::fill(half.begin(), half.begin() + 500 * 150, 0x336699u);
    Windowed500x300(1);
    viewerPlatform.frameWidth = 500;
    viewerPlatform.frameHeight = 300;
    PlatformShowWindow();
    int rect[4];
    PlatformGetWindowRect(rect);
    int picture[4];
    ScaledRect(ScalingFit, 500, 300, rect[2], rect[3], picture);
    const int x = rect[0] + picture[0] + picture[2] / 2, top = rect[1] + picture[1];
    ASSERT_TRUE(ShownAt([&] { PresentFrame(half.data()); }, x, top + picture[3] / 2, 0x336699));
    for (int y = top; y < top + picture[3]; y++)
        ASSERT_EQ(0x336699u, ScreenPixel(x, y)) << "line " << y - top << " of " << picture[3];
#endif
}

TEST_F(FullScreen, ToggleLeavesAndReentersFullScreen)
{
    Open(640, 480, 16, 0);
    ToggleFullScreen();
    EXPECT_EQ(Windowed, videoSettings.currentMode);
    EXPECT_EQ(nullptr, displaySurfaces.primarySurface);
    EXPECT_EQ(0, displaySurfaces.directDraw);
    ToggleFullScreen();
    EXPECT_EQ(FullScreen16, videoSettings.currentMode);
    EXPECT_NE(nullptr, displaySurfaces.backBuffer);
}

// A windowed start goes to the full-screen mode set for it when that holds
// the frame, else to the desktop's size (the server's 1024 x 768) at 32 bits;
// and back to the window, as often as asked.
TEST_F(FullScreen, WindowedStartTogglesToItsModeOrTheDesktop)
{
    struct Case { int mode, width, height; int wantMode, wantWidth, wantHeight, wantBits; };
    const Case cases[] = {
        {0, 0, 0, FullScreen32, 1024, 768, 32},
        {FullScreen16, 640, 480, FullScreen16, 640, 480, 16},
        {FullScreen24, 800, 600, FullScreen24, 800, 600, 24},
        {FullScreen16, 400, 300, FullScreen32, 1024, 768, 32},     // too narrow for the frame
    };
    for (const Case& c : cases) {
        VideoSettings& v = Windowed500x300(0);
        v.toggleMode = c.mode;
        v.toggleWidth = c.width;
        v.toggleHeight = c.height;
        for (int round = 0; round < 2; round++) {
            ToggleFullScreen();
            EXPECT_EQ(c.wantMode, v.currentMode) << c.mode << " round " << round;
            EXPECT_EQ(c.wantWidth, v.displayWidth) << c.mode;
            EXPECT_EQ(c.wantHeight, v.displayHeight) << c.mode;
            EXPECT_EQ(c.wantBits, v.displayBits) << c.mode;
            ASSERT_NE(nullptr, displaySurfaces.backBuffer) << c.mode;
            PresentFrame(source.data());
            FlipPages();
            ToggleFullScreen();
            EXPECT_EQ(Windowed, v.currentMode) << c.mode << " round " << round;
            EXPECT_EQ(0, displaySurfaces.directDraw);
            PresentFrame(source.data());
        }
    }
}

// A lost surface: the flip restores and clears both surfaces and shows nothing;
// the next frame is shown again.
TEST_F(FullScreen, LostSurfacesAreRestoredAndCleared)
{
    Open(640, 480, 32, 0);
    PresentFrame(source.data());
    PlatformSimulateSurfaceLoss(1);
    EXPECT_EQ(nullptr, PlatformLockSurface(displaySurfaces.backBuffer));
    EXPECT_EQ(ResultSurfaceLost, FlipPagesResult());
    const uint32_t* back = (const uint32_t*)PlatformLockSurface(displaySurfaces.backBuffer);
    ASSERT_NE(nullptr, back);
    for (int i = 0; i < 640 * 480; i++)
        ASSERT_EQ(0u, back[i]) << i;
    PresentFrame(source.data());
    EXPECT_EQ(ResultOk, FlipPagesResult());
}

}  // namespace
