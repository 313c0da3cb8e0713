// The free-camera keys, one row per key, against the camera state they leave;
// P and R against the music; the scancode-to-key-code map. (Alt+Return,
// Backspace and P during a rewind are left to the keyboard test.)
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <cstring>
#include <vector>

#include "anim/freecam.h"
#include "app/demo.h"
#include "app/keyboard.h"
#include "app/music.h"
#include "core/log.h"
#include "platform/audio.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/sdlstate.h"
#include "scene/scene.h"

namespace {

enum : uint8_t {
    R = 0x13, U = 0x16, P = 0x19, Return = 0x1C, LeftCtrl = 0x1D, A = 0x1E, S = 0x1F, D = 0x20, Z = 0x2C,
    C = 0x2E, Comma = 0x33, Period = 0x34, LeftAlt = 0x38, CapsLock = 0x3A, Up = 0xC8, Left = 0xCB,
    Right = 0xCD, End = 0xCF, Down = 0xD0, PageDown = 0xD1, Delete = 0xD3,
};

struct Event { int event, track, paused; };
std::vector<Event> events;
void Record(int event, int track, int paused) { events.push_back({event, track, paused}); }

struct KeysTable : ::testing::Test {
    SceneInfo part{};
    void SetUp() override
    {
        InitLog();
        logState.mirrorToStderr = 0;
        ApplyDefaultSettings();
        AudioDisableDevice(1);
        std::memset(keyboard.keyState, 0, sizeof keyboard.keyState);
        HandleKeys();   // clears the press latches
        part.firstFrame = 100;
        part.lastFrame = 1000;
        sequencer.currentPart = &part;
        PlatformSetManualTicks(1000);
        StartClock(&part);
        events.clear();
        musicEventHook = Record;
    }
    void TearDown() override
    {
        musicEventHook = nullptr;
        StopMusic();
    }
    void Frame(std::initializer_list<uint8_t> down, uint32_t now)
    {
        PlatformSetManualTicks(now);
        std::memset(keyboard.keyState, 0, sizeof keyboard.keyState);
        for (uint8_t k : down) keyboard.keyState[k] = 0x80;
        HandleKeys();
    }
};

// Start: position (10, 20, 30), yaw and pitch 0 (so moves go along the axes:
// forward is +z, sideways +5 is -x), roll as given. Boosted moves are 25,
// boosted turns 3; D and C are never boosted.
TEST_F(KeysTable, FreeCameraKeys)
{
    struct Case {
        std::vector<uint8_t> keys;
        int boostToggle;
        float pitch, roll;       // at the start
        Vec3 position;           // after
        float wantPitch, wantYaw, wantRoll;
    };
    const Case cases[] = {
        {{Up}, 0, 0, 0, {10, 20, 35}, 0, 0, 0},
        {{Down}, 0, 0, 0, {10, 20, 25}, 0, 0, 0},
        {{Comma}, 0, 0, 0, {5, 20, 30}, 0, 0, 0},
        {{Period}, 0, 0, 0, {15, 20, 30}, 0, 0, 0},
        {{Left}, 0, 0, 0, {10, 20, 30}, 0, 1, 0},
        {{Right}, 0, 0, 0, {10, 20, 30}, 0, -1, 0},
        {{LeftAlt, Left}, 0, 0, 0, {5, 20, 30}, 0, 1, 0},       // strafes and turns
        {{LeftAlt, Right}, 0, 0, 0, {15, 20, 30}, 0, -1, 0},
        {{A}, 0, 0, 0, {10, 20, 30}, 1, 0, 0},
        {{Z}, 0, 0, 0, {10, 20, 30}, -1, 0, 0},
        {{Delete}, 0, 0, 0, {10, 20, 30}, 0, 0, 1},
        {{PageDown}, 0, 0, 0, {10, 20, 30}, 0, 0, -1},
        {{S}, 0, 7, 4, {10, 20, 30}, 0, 0, 4},                  // pitch to 0 only
        {{End}, 0, 7, 4, {10, 20, 30}, 7, 0, 0},                // roll to 0 only
        {{D}, 0, 0, 0, {10, 25, 30}, 0, 0, 0},
        {{C}, 0, 0, 0, {10, 15, 30}, 0, 0, 0},
        {{Return}, 0, 7, 4, {0, 0, -800}, 0, 0, 0},
        // boosted by Caps Lock's toggle, or by Left Ctrl held
        {{Up}, 1, 0, 0, {10, 20, 55}, 0, 0, 0},
        {{LeftCtrl, Down}, 0, 0, 0, {10, 20, 5}, 0, 0, 0},
        {{Comma}, 1, 0, 0, {-15, 20, 30}, 0, 0, 0},
        {{Left}, 1, 0, 0, {10, 20, 30}, 0, 3, 0},
        {{LeftCtrl, A}, 0, 0, 0, {10, 20, 30}, 3, 0, 0},
        {{Delete}, 1, 0, 0, {10, 20, 30}, 0, 0, 3},
        {{D}, 1, 0, 0, {10, 25, 30}, 0, 0, 0},
        {{LeftCtrl, C}, 0, 0, 0, {10, 15, 30}, 0, 0, 0},
        // both: no boost
        {{LeftCtrl, Up}, 1, 0, 0, {10, 20, 35}, 0, 0, 0},
        {{LeftCtrl, Right}, 1, 0, 0, {10, 20, 30}, 0, -1, 0},
    };
    uint32_t now = 2000;
    for (const Case& c : cases) {
        freeCamera = FreeCamera{};
        freeCamera.enabled = 1;
        freeCamera.boostToggle = c.boostToggle;
        freeCamera.position = {10, 20, 30};
        freeCamera.pitch = c.pitch;
        freeCamera.roll = c.roll;
        std::vector<uint8_t> keys = c.keys;
        Frame({}, now += 40);
        PlatformSetManualTicks(now += 40);
        std::memset(keyboard.keyState, 0, sizeof keyboard.keyState);
        for (uint8_t k : keys) keyboard.keyState[k] = 0x80;
        HandleKeys();
        const int key = keys.back();
        EXPECT_NEAR(freeCamera.position.x, c.position.x, 1e-4) << "key " << key;
        EXPECT_NEAR(freeCamera.position.y, c.position.y, 1e-4) << "key " << key;
        EXPECT_NEAR(freeCamera.position.z, c.position.z, 1e-4) << "key " << key;
        EXPECT_EQ(freeCamera.pitch, c.wantPitch) << "key " << key;
        EXPECT_EQ(freeCamera.yaw, c.wantYaw) << "key " << key;
        EXPECT_EQ(freeCamera.roll, c.wantRoll) << "key " << key;
        EXPECT_EQ(freeCamera.enabled, 1) << "key " << key;
        EXPECT_EQ(freeCamera.boostKey, (int)(keys.front() == LeftCtrl)) << "key " << key;
        EXPECT_EQ(freeCamera.boostToggle, c.boostToggle) << "key " << key;
    }
}

// With yaw 90 forward is -x; pitch 90 (straight up) moves forward along +y.
TEST_F(KeysTable, ForwardFollowsTheAngles)
{
    struct Case { float pitch, yaw; Vec3 want; };
    const Case cases[] = {{0, 90, {5, 20, 30}}, {90, 0, {10, 25, 30}}, {0, 180, {10, 20, 25}}};
    for (const Case& c : cases) {
        freeCamera = FreeCamera{};
        freeCamera.position = {10, 20, 30};
        freeCamera.pitch = c.pitch;
        freeCamera.yaw = c.yaw;
        Frame({Up}, 3000);
        Frame({}, 3040);
        EXPECT_NEAR(freeCamera.position.x, c.want.x, 1e-4) << c.pitch << " " << c.yaw;
        EXPECT_NEAR(freeCamera.position.y, c.want.y, 1e-4) << c.pitch << " " << c.yaw;
        EXPECT_NEAR(freeCamera.position.z, c.want.z, 1e-4) << c.pitch << " " << c.yaw;
    }
}

// Caps Lock flips the boost once per press.
TEST_F(KeysTable, CapsLockOncePerPress)
{
    freeCamera = FreeCamera{};
    Frame({CapsLock}, 2000);
    Frame({CapsLock}, 2040);
    EXPECT_EQ(freeCamera.boostToggle, 1);
    Frame({}, 2080);
    Frame({CapsLock}, 2120);
    EXPECT_EQ(freeCamera.boostToggle, 0);
}

// P while running pauses the clock and the music; R puts the part back at its
// first frame and starts track 1 ("intro.mp3") again.
TEST_F(KeysTable, PauseAndRestartReachTheMusic)
{
    Frame({P}, 2000);
    EXPECT_EQ(demoClock.mode, Paused);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, MusicPauseToggled);
    EXPECT_EQ(events[0].paused, 1);
    Frame({}, 2040);
    Frame({P}, 2080);
    EXPECT_EQ(demoClock.mode, Running);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].paused, 0);

    events.clear();
    sequencer.sequencerFrame = 500;
    Frame({R}, 2120);
    EXPECT_EQ(sequencer.sequencerFrame, 100.0f);
    int started = 0;
    for (const Event& e : events)
        if (e.event == MusicStarted) {
            started++;
            EXPECT_EQ(e.track, 1);
        }
    EXPECT_EQ(started, 1);
    EXPECT_STREQ(settings.musicFile[0], "intro.mp3");   // track 1
}

TEST(KeyCodes, ScancodesMapToTheShowsCodes)
{
    struct Case { int scancode, code; };
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_R, 0x13},
        {SDL_SCANCODE_U, 0x16},      {SDL_SCANCODE_P, 0x19},         {SDL_SCANCODE_RETURN, 0x1C},
        {SDL_SCANCODE_LCTRL, 0x1D},  {SDL_SCANCODE_A, 0x1E},         {SDL_SCANCODE_S, 0x1F},
        {SDL_SCANCODE_D, 0x20},      {SDL_SCANCODE_Z, 0x2C},         {SDL_SCANCODE_C, 0x2E},
        {SDL_SCANCODE_M, 0x32},      {SDL_SCANCODE_COMMA, 0x33},     {SDL_SCANCODE_PERIOD, 0x34},
        {SDL_SCANCODE_LALT, 0x38},   {SDL_SCANCODE_CAPSLOCK, 0x3A},  {SDL_SCANCODE_F4, 0x3E},
        {SDL_SCANCODE_UP, 0xC8},     {SDL_SCANCODE_LEFT, 0xCB},      {SDL_SCANCODE_RIGHT, 0xCD},
        {SDL_SCANCODE_END, 0xCF},    {SDL_SCANCODE_DOWN, 0xD0},      {SDL_SCANCODE_PAGEDOWN, 0xD1},
        {SDL_SCANCODE_DELETE, 0xD3},
    };
    for (const Case& c : cases) EXPECT_EQ(PlatformKeyCode(c.scancode), c.code) << "scancode " << c.scancode;
    // keys that must not pass for one of those
    for (int other : {SDL_SCANCODE_RALT, SDL_SCANCODE_RCTRL, SDL_SCANCODE_KP_ENTER})
        for (const Case& c : cases) EXPECT_NE(PlatformKeyCode(other), c.code) << other;
}

// SDL takes taps that reach it together for the keyboard's auto-repeat:
// their presses come as repeats, their releases are dropped. A "repeat"
// within 200 ms of the key's press is such a tap; a later one is the
// keyboard repeating a held key.
TEST(KeyCodes, RepeatsSoonAfterThePressAreTaps)
{
    struct Case { int scancode; Uint32 ms; int repeat; bool press; };
    const Case cases[] = {
        {SDL_SCANCODE_F8, 1000, 0, true},
        {SDL_SCANCODE_F8, 1000, 1, true},       // two more taps in the same batch
        {SDL_SCANCODE_F8, 1000, 1, true},
        {SDL_SCANCODE_P, 1100, 0, true},        // another key keeps its own press time
        {SDL_SCANCODE_F8, 1199, 1, true},
        {SDL_SCANCODE_F8, 1200, 1, false},      // held: the keyboard repeats
        {SDL_SCANCODE_P, 1660, 1, false},
        {SDL_SCANCODE_F8, 5000, 0, true},       // pressed again
        {SDL_SCANCODE_F8, 5010, 1, true},
    };
    for (const Case& c : cases) {
        SDL_KeyboardEvent key{};
        key.type = SDL_KEYDOWN;
        key.timestamp = c.ms;
        key.repeat = (Uint8)c.repeat;
        key.keysym.scancode = (SDL_Scancode)c.scancode;
        EXPECT_EQ(c.press, KeyPressStarts(key)) << c.scancode << " at " << c.ms;
    }
}

}  // namespace
