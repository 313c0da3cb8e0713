// The window under a private X server: Left Alt + Return from a window started
// with --window goes to full screen (the whole screen, as no full-screen mode
// is remembered) and back, each press once, as often as pressed; the window
// opens at a comfortable whole multiple of the frame, or where it was left.
#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/program_fixture.h"
#include "tests/xvfb.h"

#if QB_HAVE_XTEST
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/xshow.h"
#endif

namespace {

#if QB_HAVE_XTEST

// 1 when the show's window covers the whole screen, 0 when it is a window, -1 when not found.
int CoversScreen(Display* display)
{
    const Window window = FindShowWindow(display, DefaultRootWindow(display), 500, 300);
    XWindowAttributes a;
    if (!window || !XGetWindowAttributes(display, window, &a))
        return -1;
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return x == 0 && y == 0 && a.width == DisplayWidth(display, 0) && a.height == DisplayHeight(display, 0);
}

// The show window's x, y, width, height on the screen; width 0 when not found.
std::vector<int> Geometry(Display* display)
{
    const Window window = FindShowWindow(display, DefaultRootWindow(display), 500, 300);
    XWindowAttributes a;
    if (!window || !XGetWindowAttributes(display, window, &a))
        return {0, 0, 0, 0};
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
}

// The window manager's frame around the show window: left, right, top, bottom.
std::vector<int> FrameExtents(Display* display)
{
    const Window window = FindShowWindow(display, DefaultRootWindow(display), 500, 300);
    std::vector<int> extents{0, 0, 0, 0};
    Atom type;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (window && XGetWindowProperty(display, window, XInternAtom(display, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                                     XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && count == 4 && format == 32)
        for (int i = 0; i < 4; i++)
            extents[(size_t)i] = (int)((long*)data)[i];
    if (data)
        XFree(data);
    return extents;
}

std::string Text(const std::vector<int>& g)
{
    return std::to_string(g[0]) + "," + std::to_string(g[1]) + "," + std::to_string(g[2]) + "x" + std::to_string(g[3]);
}
#endif

}  // namespace

TEST(FullScreenSwitch, LeftAltReturnFromAWindowAndBackAsOftenAsPressed)
{
#if !QB_HAVE_XTEST
    GTEST_SKIP() << "built without XTest";
#else
    XvfbServer server;
    if (!StartXvfb(&server))
        GTEST_SKIP() << "Xvfb is not available";
    char pattern[] = "/tmp/qb_fullscreen_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string dir = pattern;
    const pid_t show = fork();
    if (show == 0) {
        setenv("DISPLAY", server.display.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("QB_NONINTERACTIVE", "1", 1);
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);      // nothing remembered
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        // --loop: the show does not end while the test presses keys.
        execl(BuiltProgram().c_str(), "quellbrook", "--window", "--quiet", "--loop", (char*)nullptr);
        _exit(127);
    }
    ASSERT_GT(show, 0);
    Display* display = ConnectTo(server);
    ASSERT_NE(nullptr, display);
    // The deadline only ends a hang; every wait is for a state.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    auto waitFor = [&](int state, std::chrono::steady_clock::time_point until) {
        int now = CoversScreen(display);
        while (now != state && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            now = CoversScreen(display);
        }
        return now == state;
    };
    ASSERT_TRUE(waitFor(0, deadline)) << "no window";
    const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L), enter = XKeysymToKeycode(display, XK_Return);
    auto tap = [&] {
        XTestFakeKeyEvent(display, alt, True, 0);
        XTestFakeKeyEvent(display, enter, True, 0);
        XTestFakeKeyEvent(display, enter, False, 0);
        XTestFakeKeyEvent(display, alt, False, 0);
        XFlush(display);
    };
    // The window may show before the program reads its keys (a slow
    // sanitizer build): the first tap is given again until it is seen.
    bool ready = false;
    while (!ready && std::chrono::steady_clock::now() < deadline) {
        tap();
        ready = waitFor(1, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(5)));
    }
    ASSERT_TRUE(ready) << "press 1: the window should cover the screen";
    for (int press = 2; press <= 4; press++) {
        const int want = press % 2;
        // Each later tap once, down and up in one go, right after the switch
        // before it: the program reads the keys once a frame, and a tap
        // between two reads must still count.
        tap();
        const bool reached = waitFor(want, deadline);
        EXPECT_TRUE(reached) << "press " << press << ": the window should " << (want ? "cover" : "leave")
                             << " the screen";
        if (!reached)
            break;
    }
    kill(show, SIGTERM);
    int status = 0;
    waitpid(show, &status, 0);
    XCloseDisplay(display);
    StopXvfb(&server);
    std::system(("rm -rf '" + dir + "'").c_str());
#endif
}

// Under a window manager that frames the window (openbox): the first window
// opens centred with its frame, stays where it is over Alt+Return round trips
// and comes back there at the next start; a remembered place off the screen
// comes back whole, frame included.
TEST(WindowPlace, KeptUnderAWindowManager)
{
#if !QB_HAVE_XTEST
    GTEST_SKIP() << "built without XTest";
#else
    if (access("/usr/bin/openbox", X_OK) != 0)
        GTEST_SKIP() << "openbox is not installed";
    XvfbServer server;
    if (!StartXvfb(&server, "1920x1080x24"))
        GTEST_SKIP() << "Xvfb is not available";
    const pid_t manager = fork();
    if (manager == 0) {
        setenv("DISPLAY", server.display.c_str(), 1);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execl("/usr/bin/openbox", "openbox", "--sm-disable", (char*)nullptr);
        _exit(127);
    }
    ASSERT_GT(manager, 0);
    char pattern[] = "/tmp/qb_managed_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string dir = pattern, settings = dir + "/quellbrook/settings";
    Display* display = ConnectTo(server);
    ASSERT_NE(nullptr, display);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The show starts once openbox manages the screen (it then names itself on
    // the root window): a window mapped while the manager is still starting
    // may never be shown.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    auto managed = [&] {
        Atom type;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool set = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                            &format, &count, &after, &data) == Success &&
                         data && count == 1;
        if (data)
            XFree(data);
        return set;
    };
    while (!managed() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(managed()) << "openbox did not start";
    // Waits (for a state, the deadline only ends a hang) until check holds; its last answer.
    auto waitFor = [&](const std::function<bool(const std::vector<int>&)>& check) {
        std::vector<int> now = Geometry(display);
        while (!check(now) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            now = Geometry(display);
        }
        return now;
    };
    auto start = [&] {
        const pid_t show = fork();
        if (show == 0) {
            setenv("DISPLAY", server.display.c_str(), 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("QB_NONINTERACTIVE", "1", 1);
            setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            execl(BuiltProgram().c_str(), "quellbrook", "--window", "--quiet", "--loop", (char*)nullptr);
            _exit(127);
        }
        return show;
    };
    const KeyCode escape = XKeysymToKeycode(display, XK_Escape), alt = XKeysymToKeycode(display, XK_Alt_L),
                  enter = XKeysymToKeycode(display, XK_Return);
    auto end = [&](pid_t show) {
        int status = 0;
        while (waitpid(show, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
            XTestFakeKeyEvent(display, escape, True, 0);
            XTestFakeKeyEvent(display, escape, False, 0);
            XFlush(display);
            for (int i = 0; i < 50 && waitpid(show, &status, WNOHANG) == 0; i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (waitpid(show, &status, WNOHANG) == 0) {
            kill(show, SIGKILL);
            waitpid(show, &status, 0);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const auto framed = [&](const std::vector<int>& g) { return g[2] == 1500 && g[3] == 900; };

    // 500 x 300 three times over, centred with its frame.
    pid_t show = start();
    ASSERT_GT(show, 0);
    // The window manager may show it first where it would put it itself.
    const auto centred = [&](const std::vector<int>& g) {
        const std::vector<int> e = FrameExtents(display);     // left, right, top, bottom
        return framed(g) && std::abs((g[0] - e[0]) - (1920 - g[0] - g[2] - e[1])) <= 1 &&
               std::abs((g[1] - e[2]) - (1080 - g[1] - g[3] - e[3])) <= 1;
    };
    const std::vector<int> first = waitFor(centred);
    EXPECT_TRUE(centred(first)) << Text(first);
    if (!centred(first)) {
        kill(show, SIGKILL);
        waitpid(show, nullptr, 0);
        kill(manager, SIGTERM);
        waitpid(manager, nullptr, 0);
        StopXvfb(&server);
        return;
    }
    for (int trip = 1; trip <= 2; trip++) {
        SCOPED_TRACE(trip);
        // A tap the program did not see yet (still loading) is given again.
        std::vector<int> now = Geometry(display);
        while (now[2] != 1920 && std::chrono::steady_clock::now() < deadline) {
            XTestFakeKeyEvent(display, alt, True, 0);
            XTestFakeKeyEvent(display, enter, True, 0);
            XTestFakeKeyEvent(display, enter, False, 0);
            XTestFakeKeyEvent(display, alt, False, 0);
            XFlush(display);
            now = waitFor([](const std::vector<int>& g) { return g[2] == 1920; });
        }
        XTestFakeKeyEvent(display, alt, True, 0);
        XTestFakeKeyEvent(display, enter, True, 0);
        XTestFakeKeyEvent(display, enter, False, 0);
        XTestFakeKeyEvent(display, alt, False, 0);
        XFlush(display);
        EXPECT_EQ(Text(first), Text(waitFor([&](const std::vector<int>& g) { return g == first; })));
    }
    EXPECT_EQ(0, end(show));
    EXPECT_NE(std::string::npos, ReadText(settings).find("window=" + Text(first) + "\n")) << ReadText(settings);

    // Where it was left.
    show = start();
    ASSERT_GT(show, 0);
    EXPECT_EQ(Text(first), Text(waitFor([&](const std::vector<int>& g) { return g == first; })));
    EXPECT_EQ(0, end(show));

    // Off the screen: back whole, its frame on the screen too.
    std::ofstream(settings) << "window=5000,4000,3000x2000\n";
    show = start();
    ASSERT_GT(show, 0);
    const auto whole = [&](const std::vector<int>& g) {
        const std::vector<int> e = FrameExtents(display);
        return g[2] > 0 && e[2] > 0 && g[0] - e[0] >= 0 && g[1] - e[2] >= 0 && g[0] + g[2] + e[1] <= 1920 &&
               g[1] + g[3] + e[3] <= 1080;
    };
    const std::vector<int> back = waitFor(whole);
    EXPECT_TRUE(whole(back)) << Text(back);
    EXPECT_EQ(0, end(show));

    XCloseDisplay(display);
    kill(manager, SIGTERM);
    waitpid(manager, nullptr, 0);
    StopXvfb(&server);
    std::system(("rm -rf '" + dir + "'").c_str());
#endif
}

TEST(WindowPlace, ComfortableMultipleOrWhereItWasLeft)
{
#if !QB_HAVE_XTEST
    GTEST_SKIP() << "built without XTest";
#else
    XvfbServer server;
    if (!StartXvfb(&server, "1920x1080x24"))
        GTEST_SKIP() << "Xvfb is not available";
    char pattern[] = "/tmp/qb_place_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string dir = pattern, settings = dir + "/quellbrook/settings";
    Display* display = ConnectTo(server);
    ASSERT_NE(nullptr, display);
    const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
    struct Run {
        const char* settings;       // written before the run; null: left as the last run left it
        const char* resolution;     // --resolution, or null
        std::vector<int> opens;     // x, y, width, height
        std::vector<int> moveTo;    // where the test puts the window before Escape; empty: nowhere
    };
    const Run runs[] = {
        // 500 x 300 in nine tenths of 1920 x 1080: three times, centred.
        {"", nullptr, {210, 90, 1500, 900}, {100, 60, 800, 480}},
        // Where the last run left it.
        {nullptr, nullptr, {100, 60, 800, 480}, {}},
        // A place off this screen comes back whole onto it.
        {"window=5000,4000,3000x2000\n", nullptr, {0, 0, 1920, 1080}, {}},
        // A frame of the desktop's size: its shape in nine tenths of the screen.
        {"", "native", {96, 54, 1728, 972}, {}},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.resolution ? r.resolution : (r.settings ? r.settings : "remembered"));
        if (r.settings) {
            std::system(("rm -rf '" + dir + "/quellbrook' && mkdir '" + dir + "/quellbrook'").c_str());
            if (r.settings[0])
                std::ofstream(settings) << r.settings;
        }
        const pid_t show = fork();
        if (show == 0) {
            setenv("DISPLAY", server.display.c_str(), 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("QB_NONINTERACTIVE", "1", 1);
            setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            if (r.resolution)
                execl(BuiltProgram().c_str(), "quellbrook", "--window", "--quiet", "--loop", "--resolution",
                      r.resolution, (char*)nullptr);
            else
                execl(BuiltProgram().c_str(), "quellbrook", "--window", "--quiet", "--loop", (char*)nullptr);
            _exit(127);
        }
        ASSERT_GT(show, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto waitFor = [&](const std::vector<int>& want) {
            std::vector<int> now = Geometry(display);
            while (now != want && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                now = Geometry(display);
            }
            return now;
        };
        EXPECT_EQ(Text(r.opens), Text(waitFor(r.opens)));
        if (!r.moveTo.empty()) {
            XMoveResizeWindow(display, FindShowWindow(display, DefaultRootWindow(display), 500, 300), r.moveTo[0], r.moveTo[1],
                              (unsigned)r.moveTo[2], (unsigned)r.moveTo[3]);
            XFlush(display);
            EXPECT_EQ(Text(r.moveTo), Text(waitFor(r.moveTo)));
        }
        // Escape ends the run (a tap the program did not see is given again).
        int status = 0;
        while (waitpid(show, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
            XTestFakeKeyEvent(display, escape, True, 0);
            XFlush(display);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            XTestFakeKeyEvent(display, escape, False, 0);
            XFlush(display);
            for (int i = 0; i < 50 && waitpid(show, &status, WNOHANG) == 0; i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (waitpid(show, &status, WNOHANG) == 0) {
            kill(show, SIGKILL);
            waitpid(show, &status, 0);
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        if (!r.moveTo.empty()) {
            EXPECT_NE(std::string::npos, ReadText(settings).find("window=" + Text(r.moveTo) + "\n"))
                << ReadText(settings);
        }
    }
    XCloseDisplay(display);
    StopXvfb(&server);
    std::system(("rm -rf '" + dir + "'").c_str());
#endif
}
