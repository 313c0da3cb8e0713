// Seeking over a show of empty parts on the virtual clock: the seek looks at
// the window and the keys between its steps, so Escape or a close stops it
// where it is, and F8 pressed while it runs adds to where it goes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

#include "app/demo.h"
#include "app/keyboard.h"
#include "app/messages.h"
#include "app/session.h"
#include "app/viewer.h"
#include "app/window.h"
#include "core/log.h"
#include "platform/audio.h"
#include "platform/platform.h"
#include "platform/viewer.h"
#include "scene/scene.h"
#include "video/display.h"

namespace {

// What the hook does at which step: a key goes down or up, or the window closes.
struct Event {
    uint64_t step;
    int key;        // key code, or -1: the window's close
    int down;
};
const Event* script;
int scriptLength;
int scriptNext;
std::string overlaySeen;

void RunScript()
{
    while (scriptNext < scriptLength && seekProgress.steps >= script[scriptNext].step) {
        const Event& e = script[scriptNext++];
        if (e.key < 0)
            PostWindowMessage(WM_CLOSE, 0);
        else
            keyboard.keyState[e.key] = e.down ? 0x80 : 0;
    }
    overlaySeen = viewerPlatform.overlayText;
}

class Seek : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // No demo.zip here: every part keeps an empty record.
        char pattern[] = "/tmp/qb_seek_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        ASSERT_EQ(0, chdir(pattern));
        platformOptions.headless = 1;
        platformOptions.presetMode = Windowed;
        InitLog();
        logState.mirrorToStderr = 0;
        AudioDisableDevice(1);
        PlatformSetVirtualClock(25);
        shell.windowExists = 1;
        AppInit();
    }

    void SetUp() override
    {
        // Five parts of 40 s, 40 s, 40 s, 40 s and the 27 s credits.
        for (SceneInfo* part : {&zoomerScene, &scene01, &scene02, &scene03}) {
            part->firstFrame = 0;
            part->lastFrame = 1000;
        }
        memset(keyboard.keyState, 0, sizeof keyboard.keyState);
        HandleSeekKeys();       // the key latches see every key up
        shell.queueCount = 0;
        shell.quitPosted = 0;
        viewerPlatform.overlayOn = 0;
        seekPollHook = RunScript;
        scriptNext = 0;
        scriptLength = 0;
        StartShow();
    }

    void TearDown() override { seekPollHook = nullptr; }

    static void StartShow()
    {
        PlatformSetVirtualFrame(0);
        sequencer.currentPart = &zoomerScene;
        sequencer.firstFrame = 1;
        PrepareFirstFrame();
    }

    template <int n> void Play(const Event (&events)[n])
    {
        script = events;
        scriptLength = n;
    }
};

}  // namespace

TEST_F(Seek, EscapeOrACloseStopsItBetweenSteps)
{
    // A seek to 150 s finds its step (3750 of them), then replays up to it:
    // stopped in the first and in the second walk.
    struct Case {
        const char* what;
        Event events[2];
        int count;
    };
    const Case cases[] = {
        {"Escape", {{1000, 0x01, 1}}, 1},
        {"Escape late", {{5000, 0x01, 1}}, 1},
        {"Left Alt + F4", {{2000, 0x38, 1}, {2000, 0x3E, 1}}, 2},
        {"window closed", {{6000, -1, 1}}, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        script = c.events;
        scriptLength = c.count;
        RequestSeek({-1, 150.0});
        EXPECT_EQ(-1, RunPendingSeek()) << c.what;
        // Looked for at least every 8 steps.
        EXPECT_GE(seekProgress.steps, c.events[0].step) << c.what;
        EXPECT_LE(seekProgress.steps, c.events[0].step + 8) << c.what;
        EXPECT_TRUE(WindowMessageWaiting(WM_CLOSE)) << c.what;
        EXPECT_EQ(0, seekProgress.running) << c.what;
    }
}

TEST_F(Seek, PressesWhileSeekingAddUpAndLandWhereARunStands)
{
    // The first F8 asks for 10 s; three more while it runs add 30 s.
    const Event events[] = {
        {100, 0x42, 1}, {150, 0x42, 0}, {200, 0x42, 1}, {260, 0x42, 0}, {300, 0x42, 1}, {330, 0x42, 0},
    };
    Play(events);
    viewerPlatform.overlayOn = 1;
    RequestSeek({-1, 10.0});
    ASSERT_EQ(1, RunPendingSeek());
    EXPECT_EQ(40000.0, CurrentShowMs());
    EXPECT_EQ("seeking to 40.00s", overlaySeen);
    const int part = CurrentPartIndex();
    const float frameNumber = sequencer.sequencerFrame;

    // A run from the start, step by step: 40 s is scene01's first frame.
    seekPollHook = nullptr;
    StartShow();
    for (uint64_t k = 0; k <= 1000; k++) {
        PlatformSetVirtualFrame(k);
        ASSERT_EQ(1, StepSequencer(0));
    }
    EXPECT_EQ(1, CurrentPartIndex());
    EXPECT_EQ(part, CurrentPartIndex());
    EXPECT_EQ(0.0f, sequencer.sequencerFrame);
    EXPECT_EQ(frameNumber, sequencer.sequencerFrame);
}

// Lines of the log that begin with text.
int LogLines(const char* text)
{
    int count = 0;
    const std::string log(logState.logText ? logState.logText : "");
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        count += at == 0 || log[at - 1] == '\n';
    return count;
}

// The third tap comes while the music finds its place, after the replay.
int lateTap;
void TapAfterTheReplay()
{
    RunScript();
    if (seekProgress.landings == 1 && lateTap == 0) {
        keyboard.keyState[0x42] = 0x80;
        lateTap = 1;
    } else if (lateTap == 1) {
        keyboard.keyState[0x42] = 0;
        lateTap = 2;
    }
}

TEST_F(Seek, ThreeTapsDuringOneSeekLandOnce)
{
    // F8 asks for 10 s; two taps during the replay and one while the music
    // starts: one seek, 30 s further, one log line.
    const Event events[] = {{100, 0x42, 1}, {150, 0x42, 0}, {200, 0x42, 1}, {260, 0x42, 0}};
    Play(events);
    seekPollHook = TapAfterTheReplay;
    lateTap = 0;
    const int before = LogLines("Seek: ");
    RequestSeek({-1, 10.0});
    ASSERT_EQ(1, RunPendingSeek());
    EXPECT_EQ(2, lateTap) << "the late tap was not seen";
    EXPECT_EQ(40000.0, CurrentShowMs());
    EXPECT_EQ(before + 1, LogLines("Seek: "));
    EXPECT_EQ(0, RunPendingSeek()) << "nothing is left to seek";
}

TEST_F(Seek, PartKeysCountFromThePlaceSought)
{
    // F6 twice during a seek to scene01: scene03, at its first frame (120 s).
    const Event events[] = {{40, 0x40, 1}, {48, 0x40, 0}, {56, 0x40, 1}, {64, 0x40, 0}};
    Play(events);
    RequestSeek({1, 0.0});
    ASSERT_EQ(1, RunPendingSeek());
    EXPECT_EQ(3, CurrentPartIndex());
    EXPECT_EQ(120000.0, CurrentShowMs());
}
