// The real window path under a private Xvfb server: the program opens its
// window at the frame's size, and Ctrl+C ends the live run cleanly with 130.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/xvfb.h"

#if QB_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/xshow.h"
#endif

namespace {

std::string Binary()
{
    const char* dir = getenv("QB_BINARY_DIR");
    return std::string(dir && *dir ? dir : QB_BINARY_DIR) + "/quellbrook";
}


pid_t StartShow(const std::string& display, const std::string& directory, const char* fps)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(directory.c_str()) != 0)
            _exit(126);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("QB_NONINTERACTIVE", "1", 1);
        setenv("XDG_CONFIG_HOME", directory.c_str(), 1);     // no window place remembered from elsewhere
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        // No GL driver to load on a virtual server.
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
        const std::string binary = Binary();
        execl(binary.c_str(), "quellbrook", "--window", "--fps", fps, "--quiet", (char*)nullptr);
        _exit(127);
    }
    return pid;
}

// Exit code, or -1 when the process did not end within the time.
int WaitForExit(pid_t pid, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

TEST(Window, OpensAtFrameSizeAndCtrlCEndsIt)
{
    XvfbServer server;
    if (!StartXvfb(&server))
        GTEST_SKIP() << "Xvfb is not available";
    char pattern[] = "/tmp/qb_window_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));

    const pid_t show = StartShow(server.display, pattern, "5");
    ASSERT_GT(show, 0);
#if QB_HAVE_X11
    Display* display = nullptr;
    for (int i = 0; i < 500 && !display; i++) {
        display = XOpenDisplay(server.display.c_str());
        XSetErrorHandler(IgnoreXError);
        if (!display)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(nullptr, display);
    Window window = 0;
    int width = 0, height = 0;
    XImage* image = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!image && std::chrono::steady_clock::now() < deadline && waitpid(show, nullptr, WNOHANG) == 0) {
        window = FindShowWindow(display, DefaultRootWindow(display));
        XWindowAttributes attributes;
        if (window && XGetWindowAttributes(display, window, &attributes) && attributes.width == 500 &&
            attributes.height == 300) {
            width = attributes.width;
            height = attributes.height;
            image = XGetImage(display, window, 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
        }
        if (!image)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(nullptr, image) << "no 500 x 300 window named Quellbrook was seen";
    EXPECT_EQ(500, image->width);
    EXPECT_EQ(300, image->height);
    XDestroyImage(image);
    XCloseDisplay(display);
#endif
    // --fps caps a live run on the real clock, so the show would take its
    // full length: Ctrl+C ends it.
    kill(show, SIGINT);
    EXPECT_EQ(130, WaitForExit(show, 120));
    StopXvfb(&server);
    std::system((std::string("rm -rf '") + pattern + "'").c_str());
}

}  // namespace
