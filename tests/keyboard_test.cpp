#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "anim/freecam.h"
#include "app/demo.h"
#include "app/keyboard.h"
#include "app/music.h"
#include "core/log.h"
#include "platform/audio.h"
#include "platform/platform.h"
#include "platform/viewer.h"
#include "scene/scene.h"

namespace {

// Key codes used below.
enum : uint8_t {
    Backspace = 0x0E, R = 0x13, U = 0x16, P = 0x19, Return = 0x1C, A = 0x1E, LeftCtrl = 0x1D, M = 0x32,
    LeftAlt = 0x38, CapsLock = 0x3A, Up = 0xC8, Left = 0xCB,
};

struct Keys : ::testing::Test {
    SceneInfo part{};
    Camera camera{};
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
    }
    void TearDown() override { StopMusic(); }
    // One frame with exactly these keys down at tick `now`.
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

TEST_F(Keys, AltEnterBlocksEverythingElseThatFrame)
{
    freeCamera.position = {1, 2, 3};
    Frame({LeftAlt, Return, Up, A}, 2000);
    EXPECT_EQ(freeCamera.position.z, 3.0f);
    EXPECT_EQ(freeCamera.pitch, 0.0f);
}

// Only Left Alt with the main Return switches full screen; Right Alt and the
// keypad's Enter are other keys.
TEST_F(Keys, OnlyLeftAltWithReturnSwitchesFullScreen)
{
    constexpr uint8_t rightAlt = 0xB8, keypadEnter = 0x9C;
    struct Case { std::initializer_list<uint8_t> keys; int switches; };
    const Case cases[] = {
        {{LeftAlt, Return}, 1},
        {{rightAlt, Return}, 0},
        {{LeftAlt, keypadEnter}, 0},
        {{rightAlt, keypadEnter}, 0},
    };
    for (const Case& c : cases) {
        Frame({}, 2000);
        const int before = keyboard.fullScreenSwitches;
        Frame(c.keys, 2000);
        EXPECT_EQ(c.switches, keyboard.fullScreenSwitches - before) << *c.keys.begin() << " + " << *(c.keys.begin() + 1);
        Frame({}, 2000);
    }
}

TEST_F(Keys, AltLeftStrafesAndTurns)
{
    Frame({LeftAlt, Left}, 2000);
    EXPECT_EQ(freeCamera.yaw, 1.0f);
    EXPECT_NE(freeCamera.position.x, 0.0f);
}

TEST_F(Keys, CapsLockTogglesBoostOncePerPress)
{
    Frame({CapsLock}, 2000);
    Frame({CapsLock}, 2040);
    EXPECT_EQ(freeCamera.boostToggle, 1);
    Frame({}, 2080);
    Frame({CapsLock, LeftCtrl}, 2120);
    EXPECT_EQ(freeCamera.boostToggle, 0);
    EXPECT_EQ(freeCamera.boostKey, 1);
}

TEST_F(Keys, BackspaceTwiceRewindsThenRunsOn)
{
    EXPECT_FLOAT_EQ(FrameAt(5000), 100.0f);
    Frame({Backspace}, 5000);
    Frame({}, 5500);
    EXPECT_FLOAT_EQ(FrameAt(6000), 75.0f);      // ran backward for a second
    Frame({Backspace}, 6000);
    EXPECT_FLOAT_EQ(FrameAt(6000), 75.0f);
    EXPECT_FLOAT_EQ(FrameAt(7000), 100.0f);     // and forward again from there
}

// Paused, Backspace leaves the clock standing, and says what would run it backward.
TEST_F(Keys, BackspaceWhilePausedIsAnsweredOnly)
{
    Frame({P}, 5000);
    Frame({}, 5000);
    viewerPlatform.noticeText[0] = 0;
    Frame({Backspace}, 6000);
    EXPECT_EQ(demoClock.mode, Paused);
    EXPECT_FLOAT_EQ(FrameAt(8000), 100.0f);
    EXPECT_NE(std::string(viewerPlatform.noticeText).find("P runs on"), std::string::npos) << viewerPlatform.noticeText;
    Frame({}, 8000);
    Frame({P}, 8000);
    Frame({}, 8000);
    Frame({Backspace}, 8000);
    EXPECT_EQ(demoClock.mode, Rewinding);
    EXPECT_FLOAT_EQ(FrameAt(9000), 75.0f);
}

TEST_F(Keys, PauseDuringRewindResumesForward)
{
    Frame({Backspace}, 5000);
    Frame({P}, 6000);
    EXPECT_EQ(demoClock.mode, Running);
    EXPECT_FLOAT_EQ(FrameAt(6000), 100.0f);     // only the time since the rewind began is added
    EXPECT_FLOAT_EQ(FrameAt(7000), 125.0f);
    Frame({}, 7000);
    Frame({P}, 7000);                           // pause
    EXPECT_FLOAT_EQ(FrameAt(9000), 125.0f);
}

// Past 2^24 ms (4.7 hours) a float tick loses its low bits. The hold tick is
// a float field, so 508703930 is kept as 508703936; the tick at the second
// press stays exact: 508707322 - 508703936 = 3386 (a float tick, 508707328,
// would give 3392), twice that for a rewind.
TEST_F(Keys, PauseAndRewindAfterHoursUseTheExactTick)
{
    struct Case { uint8_t key; float offset; };
    for (const Case& c : {Case{P, 3386.0f}, Case{Backspace, 6772.0f}}) {
        PlatformSetManualTicks(508000000);
        StartClock(&part);
        Frame({}, 508703930);
        Frame({c.key}, 508703930);
        EXPECT_EQ(demoClock.holdTick, 508703936.0f);
        Frame({}, 508707322);
        Frame({c.key}, 508707322);
        EXPECT_EQ(demoClock.mode, Running);
        EXPECT_EQ(demoClock.offset, c.offset) << (int)c.key;
        Frame({}, 508707322);
    }
}

// The first track starts again at every frame R is held; the log names it
// once, not at every frame.
TEST_F(Keys, HoldingRKeepsThePartAtItsStartAndRestartsTheMusic)
{
    static int starts;
    starts = 0;
    musicEventHook = [](int event, int track, int) {
        if (event == MusicStarted && track == 1) starts++;
    };
    for (uint32_t t = 5000; t < 5200; t += 40) {
        Frame({R}, t);
        EXPECT_FLOAT_EQ(FrameAt(t), 0.0f);
    }
    musicEventHook = nullptr;
    EXPECT_EQ(starts, 5);
    const std::string log(logState.logText, logState.logLength);
    size_t count = 0;
    for (size_t at = log.find("MP3 decoder"); at != std::string::npos; at = log.find("MP3 decoder", at + 1)) count++;
    EXPECT_EQ(count, 1u);
}

TEST_F(Keys, FreeCameraSwitchNeedsASceneCamera)
{
    freeCamera.enabled = 1;
    Frame({U}, 2000);
    EXPECT_EQ(freeCamera.enabled, 1);           // no scene camera: stays on
    part.activeCamera = &camera;
    Frame({}, 2040);
    Frame({U}, 2080);
    EXPECT_EQ(freeCamera.enabled, 0);
    Frame({U}, 2120);                           // still held: no second toggle
    EXPECT_EQ(freeCamera.enabled, 0);
}

TEST_F(Keys, MDumpsTheShadowMap)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("qb_keys_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    std::vector<uint8_t> map(256 * 259);
    for (size_t i = 0; i < map.size(); i++) map[i] = (uint8_t)(i * 7);
    SpotLight light{};
    light.shadowMap = map.data();
    part.activeSpotLight = &light;
    Frame({M}, 2000);
    std::ifstream in("inf", std::ios::binary);
    std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), {});
    fs::current_path(old);
    fs::remove_all(dir);
    ASSERT_EQ(got.size(), 65536u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), map.begin()));
}

}  // namespace
