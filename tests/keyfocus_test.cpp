// Keys over several frames (pause during a rewind, Left Alt + Return held,
// keys held while focus is lost, M's shadow map) and the window's message
// queue under a flood of mouse motion.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "anim/freecam.h"
#include "app/clock.h"
#include "app/demo.h"
#include "app/keyboard.h"
#include "app/messages.h"
#include "app/music.h"
#include "app/window.h"
#include "core/log.h"
#include "platform/audio.h"
#include "platform/platform.h"
#include "scene/scene.h"
#include "video/display.h"

namespace {

enum : uint8_t { Backspace = 0x0E, R = 0x13, P = 0x19, Return = 0x1C, M = 0x32, LeftAlt = 0x38, Up = 0xC8 };

struct MusicLog {
    int starts = 0, pauseToggles = 0, paused = 0;
};
MusicLog musicLog;

void RecordMusic(int event, int, int paused)
{
    if (event == MusicStarted) musicLog.starts++;
    if (event == MusicPauseToggled) {
        musicLog.pauseToggles++;
        musicLog.paused = paused;
    }
}

std::string LogText() { return std::string(logState.logText, logState.logLength); }

struct KeyFrames : ::testing::Test {
    SceneInfo part{};
    void SetUp() override
    {
        InitLog();
        logState.mirrorToStderr = 0;
        ApplyDefaultSettings();
        AudioDisableDevice(1);
        std::memset(keyboard.keyState, 0, sizeof keyboard.keyState);
        HandleKeys();   // clears the press latches
        freeCamera = FreeCamera{};
        freeCamera.fieldOfView = 90;
        part.firstFrame = 0;
        part.lastFrame = 1000;
        sequencer.currentPart = &part;
        PlatformSetManualTicks(1000);
        StartClock(&part);
        musicLog = {};
        musicEventHook = RecordMusic;
    }
    void TearDown() override
    {
        musicEventHook = nullptr;
        StopMusic();
        SetShadowMapDirectory(nullptr);
    }
    void Frame(std::initializer_list<uint8_t> down, uint32_t now)
    {
        PlatformSetManualTicks(now);
        std::memset(keyboard.keyState, 0, sizeof keyboard.keyState);
        for (uint8_t k : down) keyboard.keyState[k] = 0x80;
        HandleKeys();
    }
    float FrameAt(uint32_t now)
    {
        PlatformSetManualTicks(now);
        return ReadClock();
    }
};

// Backspace, P, P: the picture runs forward after the first P while the music
// plays on; the second P stops both. The clock runs 25 frames a second here.
TEST_F(KeyFrames, PauseAfterRewindKeepsPictureAndMusicTogether)
{
    Frame({Backspace}, 5000);
    Frame({}, 5040);
    Frame({P}, 6000);
    Frame({}, 6040);
    EXPECT_EQ(demoClock.mode, Running);
    EXPECT_GT(FrameAt(7000), FrameAt(6500));    // the picture moves...
    EXPECT_EQ(musicLog.paused, 0);              // ...and the music plays
    Frame({P}, 7000);
    Frame({}, 7040);
    EXPECT_EQ(demoClock.mode, Paused);
    EXPECT_EQ(FrameAt(9000), FrameAt(7000));    // the picture stands...
    EXPECT_EQ(musicLog.paused, 1);              // ...and so does the music
    Frame({P}, 9000);
    EXPECT_EQ(musicLog.paused, 0);
    EXPECT_EQ(musicLog.pauseToggles, 2);
}

TEST_F(KeyFrames, AltReturnHeldSwitchesOncePerPress)
{
    const int before = keyboard.fullScreenSwitches;
    freeCamera.position = {1, 2, 3};
    for (uint32_t t = 2000; t < 3000; t += 40) Frame({LeftAlt, Return}, t);    // a one-second hold
    EXPECT_EQ(keyboard.fullScreenSwitches, before + 1);
    EXPECT_EQ(freeCamera.position.z, 3.0f);     // Return alone never acted meanwhile
    Frame({LeftAlt}, 3000);                     // Return let go, Alt still down
    Frame({LeftAlt, Return}, 3040);
    Frame({LeftAlt, Return}, 3080);
    EXPECT_EQ(keyboard.fullScreenSwitches, before + 2);
}

// R held at the moment focus goes away: after that no frame restarts the music.
TEST_F(KeyFrames, KeysHeldWhenFocusIsLostStopActing)
{
    keyboard.deviceReady = 1;
    keyboard.acquired = 1;
    std::memset(keyboard.keyState, 0, sizeof keyboard.keyState);
    keyboard.keyState[R] = 0x80;
    keyboard.keyState[Up] = 0x80;
    HandleKeys();
    EXPECT_EQ(musicLog.starts, 1);
    const float z = freeCamera.position.z;
    OnDeactivate();
    for (uint32_t t = 2000; t < 2400; t += 40) {
        PlatformSetManualTicks(t);
        PollKeyboard();
        HandleKeys();
    }
    EXPECT_EQ(musicLog.starts, 1);
    EXPECT_EQ(freeCamera.position.z, z);
    // The same when the keyboard is released at the end.
    keyboard.keyState[R] = 0x80;
    ReleaseKeyboard();
    HandleKeys();
    EXPECT_EQ(musicLog.starts, 1);
}

TEST_F(KeyFrames, MWritesTheShadowMapWhereTheProgramStartedAndSaysSo)
{
    namespace fs = std::filesystem;
    const fs::path start = fs::temp_directory_path() / ("qb_keyfocus_" + std::to_string(::getpid()));
    fs::create_directories(start);
    std::vector<uint8_t> map(65536);
    for (size_t i = 0; i < map.size(); i++) map[i] = (uint8_t)(i * 13 + 1);
    SpotLight light{};
    light.shadowMap = map.data();
    part.activeSpotLight = &light;
    SetShadowMapDirectory(start.c_str());
    for (uint32_t t = 2000; t < 2400; t += 40) Frame({M}, t);     // held: one dump
    std::ifstream in(start / "inf", std::ios::binary);
    std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(got, map);
    const std::string log = LogText();
    const std::string saved = "to " + (start / "inf").string();
    EXPECT_NE(log.find(saved), std::string::npos) << log;
    EXPECT_EQ(log.find(saved), log.rfind(saved)) << "one line per press";

    SetShadowMapDirectory((start / "missing").c_str());
    Frame({}, 2400);
    Frame({M}, 2440);
    EXPECT_NE(LogText().find("Cannot write the shadow map to " + (start / "missing" / "inf").string()),
              std::string::npos) << LogText();
    fs::remove_all(start);
}

// The queue of window messages.
struct Queue : ::testing::Test {
    void SetUp() override
    {
        shell = WindowShell{};
        shell.windowExists = 1;
    }
    std::vector<WindowMessage> Drain()
    {
        std::vector<WindowMessage> all;
        WindowMessage m;
        while (shell.queueCount > 0 && PeekWindowMessage(&m, 1)) all.push_back(m);
        return all;
    }
    static int Count(const std::vector<WindowMessage>& all, uint32_t message)
    {
        int n = 0;
        for (const WindowMessage& m : all) n += m.message == message;
        return n;
    }
};

TEST_F(Queue, MotionFloodKeepsCloseFocusAndPaint)
{
    for (int i = 0; i < 500; i++) PostWindowMessage(WM_SETCURSOR, 0);
    PostWindowMessage(WM_ACTIVATEAPP, 0);
    for (int i = 0; i < 500; i++) PostWindowMessage(WM_SETCURSOR, 0);
    PostWindowMessage(WM_ERASEBKGND, 0);
    PostWindowMessage(WM_PAINT, 0);
    for (int i = 0; i < 500; i++) PostWindowMessage(WM_SETCURSOR, 0);
    PostWindowMessage(WM_CLOSE, 0);
    const std::vector<WindowMessage> all = Drain();
    EXPECT_EQ(Count(all, WM_SETCURSOR), 1);
    EXPECT_EQ(Count(all, WM_ACTIVATEAPP), 1);
    EXPECT_EQ(Count(all, WM_ERASEBKGND), 1);
    EXPECT_EQ(Count(all, WM_PAINT), 1);
    ASSERT_EQ(Count(all, WM_CLOSE), 1);
    EXPECT_EQ(all.back().message, (uint32_t)WM_CLOSE);      // order kept
}

TEST_F(Queue, FocusChangesKeepTheirOrderAndTheLastStateWins)
{
    // More focus changes than slots, then a close: the close still arrives,
    // and the last state the queue reports is the newest.
    for (int i = 0; i < 3 * messageQueueSize; i++) PostWindowMessage(WM_ACTIVATEAPP, (uintptr_t)(i & 1));
    PostWindowMessage(WM_CLOSE, 0);
    const std::vector<WindowMessage> all = Drain();
    ASSERT_EQ(Count(all, WM_CLOSE), 1);
    uintptr_t lastFocus = 2;
    int alternations = 0;
    for (size_t i = 0; i < all.size(); i++)
        if (all[i].message == WM_ACTIVATEAPP) {
            alternations += lastFocus != 2 && all[i].wParam != lastFocus;
            lastFocus = all[i].wParam;
        }
    EXPECT_EQ(lastFocus, 1u);
    EXPECT_GT(alternations, messageQueueSize / 2);
}

}  // namespace
