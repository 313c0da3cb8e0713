// The setup dialog on a private Xvfb server: started without options the
// program shows its setup dialog (492 x 292, named after the program) in
// front, the "Loading..." box gone; Return takes the preselected full-screen
// mode, and Escape during the show ends it with 0.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/xvfb.h"

#if QB_HAVE_X11 && QB_HAVE_XTEST
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

std::string Binary()
{
    const char* dir = getenv("QB_BINARY_DIR");
    return std::string(dir && *dir ? dir : QB_BINARY_DIR) + "/quellbrook";
}

// The first viewable window with this name (and, when given, this size) below root.
Window FindWindow(Display* display, Window root, const char* title, int width = 0, int height = 0)
{
    Window parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; i++) {
        char* name = nullptr;
        XWindowAttributes a;
        if (XFetchName(display, children[i], &name) && name) {
            if (std::string(name) == title && XGetWindowAttributes(display, children[i], &a) &&
                a.map_state == IsViewable && (width == 0 || (a.width == width && a.height == height)))
                found = children[i];
            XFree(name);
        }
        if (!found) found = FindWindow(display, children[i], title, width, height);
    }
    if (children) XFree(children);
    return found;
}

// A window may go between listing it and reading its name: not a failure.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

template <typename Condition>
bool WaitFor(Condition condition, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Holds the key down until the program has answered it, so that a slow frame
// on a busy machine cannot miss a short press.
template <typename Condition>
bool PressUntil(Display* display, Window window, KeySym key, Condition answered)
{
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XRaiseWindow(display, window);
    XSync(display, False);
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XSync(display, False);
    const bool ok = WaitFor(answered, 60);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
    return ok;
}

// True once the process has ended (not yet reaped).
bool Ended(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

int ExitCode(pid_t pid, int seconds)
{
    int status = 0;
    if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The viewable window highest in the stacking order among root's children.
Window TopViewable(Display* display, Window root)
{
    Window parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    Window top = 0;
    for (unsigned i = 0; i < count; i++) {     // bottom to top
        XWindowAttributes a;
        if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable) top = children[i];
    }
    if (children) XFree(children);
    return top;
}

// Once the show fills the server's 1024 x 768 screen, Escape ends it with 0.
void EscapeEndsTheFullScreenShow(Display* display, Window root, pid_t show)
{
    Window main = 0;
    EXPECT_TRUE(WaitFor([&] { return (main = FindWindow(display, root, "Quellbrook", 1024, 768)) != 0; }, 60))
        << "no full-screen show window";
    if (main) {
        EXPECT_TRUE(PressUntil(display, main, XK_Escape, [&] { return Ended(show); })) << "Escape did not end the show";
    }
    EXPECT_EQ(0, ExitCode(show, 60));
}

// Starts the program without options in directory, on the server, with the
// user's configuration in config and, when given, the log written to log.
pid_t StartProgram(const XvfbServer& server, const char* directory, const char* config, const char* log)
{
    const pid_t show = fork();
    if (show == 0) {
        if (chdir(directory) != 0) _exit(126);
        setenv("DISPLAY", server.display.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config, 1);        // nothing remembered from elsewhere
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("QB_NONINTERACTIVE", "1", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        const std::string binary = Binary();
        if (log)
            execl(binary.c_str(), "quellbrook", "--quiet", "--log", log, (char*)nullptr);
        else
            execl(binary.c_str(), "quellbrook", "--quiet", (char*)nullptr);
        _exit(127);
    }
    return show;
}

TEST(SetupDialog, ReturnStartsTheShowFullScreenAndEscapeEndsIt)
{
    XvfbServer server;
    if (!StartXvfb(&server)) GTEST_SKIP() << "Xvfb is not available";
    char directory[] = "/tmp/qb_dialog_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(directory));
    const pid_t show = StartProgram(server, directory, directory, nullptr);
    ASSERT_GT(show, 0);
    Display* display = nullptr;
    WaitFor([&] { return (display = XOpenDisplay(server.display.c_str())) != nullptr; }, 10);
    ASSERT_NE(nullptr, display);
    XSetErrorHandler(IgnoreXError);
    const Window root = DefaultRootWindow(display);

    Window dialog = 0;
    EXPECT_TRUE(WaitFor([&] { return (dialog = FindWindow(display, root, "Quellbrook", 492, 292)) != 0; }, 60))
        << "the setup dialog did not appear";
    if (dialog) {
        EXPECT_EQ(0u, FindWindow(display, root, "Quellbrook", 220, 70)) << "the Loading... box is still there";
        EXPECT_EQ(dialog, TopViewable(display, root)) << "the dialog is not in front";
        EXPECT_TRUE(PressUntil(display, dialog, XK_Return,
                               [&] { return FindWindow(display, root, "Quellbrook", 492, 292) == 0; }))
            << "Return did not close the dialog";
    }
    // 32 bits at the server's only resolution is preselected: the show fills the screen.
    Window main = 0;
    EXPECT_TRUE(WaitFor([&] { return (main = FindWindow(display, root, "Quellbrook", 1024, 768)) != 0; }, 60))
        << "no full-screen show window";
    if (main) {
        EXPECT_TRUE(WaitFor([&] { return FindWindow(display, root, "Quellbrook", 220, 70) == 0; }, 60))
            << "the Loading... box is still there";
        EXPECT_TRUE(PressUntil(display, main, XK_Escape, [&] { return Ended(show); })) << "Escape did not end the show";
    }
    EXPECT_EQ(0, ExitCode(show, 60));
    XCloseDisplay(display);
    StopXvfb(&server);
    std::system((std::string("rm -rf '") + directory + "'").c_str());
}

std::string ReadFile(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return "";
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    fclose(f);
    return text;
}

// A remembered "Native resolution" tick: Return keeps it, the frame takes the
// screen's size, and the choice is saved again.
TEST(SetupDialog, RememberedNativeResolutionDrawsAtTheScreensSize)
{
    XvfbServer server;
    if (!StartXvfb(&server)) GTEST_SKIP() << "Xvfb is not available";
    char directory[] = "/tmp/qb_dialog_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(directory));
    const std::string config = std::string(directory) + "/config";
    const std::string settings = config + "/quellbrook/settings";
    const std::string log = std::string(directory) + "/log.txt";
    ASSERT_EQ(0, std::system(("mkdir -p '" + config + "/quellbrook'").c_str()));
    {
        FILE* f = fopen(settings.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        fputs("mode=32\nwidth=1024\nheight=768\ninterlaced=0\nnative=1\n", f);
        fclose(f);
    }
    const pid_t show = StartProgram(server, directory, config.c_str(), log.c_str());
    ASSERT_GT(show, 0);
    Display* display = nullptr;
    WaitFor([&] { return (display = XOpenDisplay(server.display.c_str())) != nullptr; }, 10);
    ASSERT_NE(nullptr, display);
    XSetErrorHandler(IgnoreXError);
    const Window root = DefaultRootWindow(display);

    Window dialog = 0;
    EXPECT_TRUE(WaitFor([&] { return (dialog = FindWindow(display, root, "Quellbrook", 492, 292)) != 0; }, 60))
        << "the setup dialog did not appear";
    if (dialog) {
        EXPECT_TRUE(PressUntil(display, dialog, XK_Return,
                               [&] { return FindWindow(display, root, "Quellbrook", 492, 292) == 0; }))
            << "Return did not close the dialog";
    }
    EscapeEndsTheFullScreenShow(display, root, show);
    XCloseDisplay(display);
    StopXvfb(&server);
    EXPECT_NE(std::string::npos, ReadFile(log).find("Frame 1024 x 768")) << "the frame is not the screen's size";
    EXPECT_NE(std::string::npos, ReadFile(settings).find("native=1")) << ReadFile(settings);
    std::system((std::string("rm -rf '") + directory + "'").c_str());
}

// Taps whose press and release arrive together, several at once: each one
// counts. Three taps of I tick "Interlaced", two of N leave "Native
// resolution" as it was; Return then takes the choice, which is remembered.
TEST(SetupDialog, TapsArrivingTogetherEachCount)
{
    XvfbServer server;
    if (!StartXvfb(&server)) GTEST_SKIP() << "Xvfb is not available";
    char directory[] = "/tmp/qb_dialog_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(directory));
    const std::string settings = std::string(directory) + "/quellbrook/settings";
    const pid_t show = StartProgram(server, directory, directory, nullptr);
    ASSERT_GT(show, 0);
    Display* display = nullptr;
    WaitFor([&] { return (display = XOpenDisplay(server.display.c_str())) != nullptr; }, 10);
    ASSERT_NE(nullptr, display);
    XSetErrorHandler(IgnoreXError);
    const Window root = DefaultRootWindow(display);

    Window dialog = 0;
    EXPECT_TRUE(WaitFor([&] { return (dialog = FindWindow(display, root, "Quellbrook", 492, 292)) != 0; }, 60))
        << "the setup dialog did not appear";
    if (dialog) {
        XSetInputFocus(display, dialog, RevertToParent, CurrentTime);
        const KeyCode i = XKeysymToKeycode(display, XK_i), n = XKeysymToKeycode(display, XK_n);
        for (KeyCode key : {i, i, i, n, n}) {
            XTestFakeKeyEvent(display, key, True, CurrentTime);
            XTestFakeKeyEvent(display, key, False, CurrentTime);
        }
        XSync(display, False);
        // Return comes after the taps: the dialog has read them when it closes.
        EXPECT_TRUE(PressUntil(display, dialog, XK_Return,
                               [&] { return FindWindow(display, root, "Quellbrook", 492, 292) == 0; }))
            << "Return did not close the dialog";
    }
    EscapeEndsTheFullScreenShow(display, root, show);
    XCloseDisplay(display);
    StopXvfb(&server);
    const std::string saved = ReadFile(settings);
    EXPECT_NE(std::string::npos, saved.find("interlaced=1\n")) << saved;
    EXPECT_NE(std::string::npos, saved.find("native=0\n")) << saved;
    std::system((std::string("rm -rf '") + directory + "'").c_str());
}

}  // namespace
#else
TEST(SetupDialog, ReturnStartsTheShowFullScreenAndEscapeEndsIt) { GTEST_SKIP() << "built without X11, XTest or the dialog toolkit"; }
TEST(SetupDialog, RememberedNativeResolutionDrawsAtTheScreensSize) { GTEST_SKIP() << "built without X11, XTest or the dialog toolkit"; }
TEST(SetupDialog, TapsArrivingTogetherEachCount) { GTEST_SKIP() << "built without X11, XTest or the dialog toolkit"; }
#endif
