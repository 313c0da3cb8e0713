// The F1 overlay is drawn over the shown picture only: in a window under a
// private X server it appears on screen, while the --shot of the same run
// (taken from the frame) has none of it.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "xvfb.h"

#if QB_HAVE_XTEST
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/xshow.h"
#endif

namespace {

std::string Binary()
{
    const char* dir = getenv("QB_BINARY_DIR");
    return std::string(dir && *dir ? dir : QB_BINARY_DIR) + "/quellbrook";
}

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// The overlay's letters are this colour.
bool IsOverlayColour(int r, int g, int b) { return r == 255 && g == 255 && b == 160; }

// Pixels of the overlay's colour in a PNG, -1 when it cannot be read.
long OverlayPixelsInPng(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return -1;
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return -1;
    long count = 0;
    for (size_t i = 0; i + 2 < pixels.size(); i += 3)
        count += IsOverlayColour(pixels[i], pixels[i + 1], pixels[i + 2]);
    return count;
}

#if QB_HAVE_XTEST

long OverlayPixelsOnScreen(Display* display)
{
    const Window window = FindShowWindow(display, DefaultRootWindow(display), 500, 300);
    if (!window)
        return 0;
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a))
        return 0;
    XImage* image = XGetImage(display, window, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    long count = 0;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++) {
            const unsigned long p = XGetPixel(image, x, y);
            count += IsOverlayColour((int)(p >> 16) & 255, (int)(p >> 8) & 255, (int)p & 255);
        }
    XDestroyImage(image);
    return count;
}
#endif

}  // namespace

TEST(Overlay, OnScreenButNeverInTheFrame)
{
#if !QB_HAVE_XTEST
    GTEST_SKIP() << "built without XTest";
#else
    XvfbServer server;
    if (!StartXvfb(&server))
        GTEST_SKIP() << "Xvfb is not available";
    char pattern[] = "/tmp/qb_overlay_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string dir = pattern, shot = dir + "/shot.png";
    // No show data: every frame is dark, so any overlay pixel in the shot would stand out.
    const std::string shotArgument = "8:" + shot;
    const pid_t show = fork();
    if (show == 0) {
        setenv("DISPLAY", server.display.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("QB_NONINTERACTIVE", "1", 1);
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        execl(Binary().c_str(), "quellbrook", "--window", "--quiet", "--shot", shotArgument.c_str(), (char*)nullptr);
        _exit(127);
    }
    ASSERT_GT(show, 0);
    Display* display = ConnectTo(server);
    ASSERT_NE(nullptr, display);
    // The deadlines only end a hang; every wait is for a state.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    Window window = 0;
    while (!window && std::chrono::steady_clock::now() < deadline) {
        window = FindShowWindow(display, DefaultRootWindow(display), 500, 300);
        if (!window)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(0u, window) << "no window named Quellbrook";
    const KeyCode f1 = XKeysymToKeycode(display, XK_F1);
    long onScreen = 0;
    bool shotBefore = false;
    while (!onScreen && std::chrono::steady_clock::now() < deadline) {
        // Held until the overlay shows: the program reads keys once a frame.
        XTestFakeKeyEvent(display, f1, True, 0);
        XFlush(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        onScreen = OverlayPixelsOnScreen(display);
        shotBefore = Exists(shot);
    }
    XTestFakeKeyEvent(display, f1, False, 0);
    XFlush(display);
    EXPECT_GT(onScreen, 0) << "F1 drew no overlay on screen";
    while (!Exists(shot) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));    // the PNG is complete once the log names it
    kill(show, SIGTERM);
    waitpid(show, nullptr, 0);
    XCloseDisplay(display);
    ASSERT_TRUE(Exists(shot));
    if (shotBefore)
        GTEST_SKIP() << "the shot was taken before the overlay came up";
    EXPECT_EQ(0, OverlayPixelsInPng(shot)) << "the overlay reached the frame";
    std::system(("rm -rf '" + dir + "'").c_str());
#endif
}
