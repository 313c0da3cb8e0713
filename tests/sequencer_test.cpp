// The demo clock and the sequencer against a tick count held by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "app/demo.h"
#include "app/window.h"
#include "core/log.h"
#include "platform/platform.h"
#include "scene/scene.h"
#include "video/display.h"

namespace {

// Mirrors the last tick count handed to the platform, so steps can be set relative to it.
uint32_t now;

// Keeps now and the platform's manual ticks in step.
void SetTicks(uint32_t ticks)
{
    now = ticks;
    PlatformSetManualTicks(ticks);
}

// Builds an expected frame from whole tenths, using the float 0.1f widened to double and rounded
// once back to float; the checks compare it exactly.
float Tenths(int tenths) { return (float)((double)tenths * (double)0.1f); }

// The suite setup runs once, headless, in an empty temporary directory. Each test then resets the
// four parts to frames 0 to 1000, restarts at the zoomer part, empties the message queue and sets
// the clock to 5000 ms.
class Sequencer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // No demo.zip here: every part keeps an empty record.
        char pattern[] = "/tmp/qb_sequencer_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        ASSERT_EQ(0, chdir(pattern));
        platformOptions.headless = 1;
        platformOptions.presetMode = Windowed;
        logState.mirrorToStderr = 0;
        SetTicks(1000);
        shell.windowExists = 1;
        AppInit();
    }

    void SetUp() override
    {
        SetRange(zoomerScene, 0, 1000);
        SetRange(scene01, 0, 1000);
        SetRange(scene02, 0, 1000);
        SetRange(scene03, 0, 1000);
        sequencer.currentPart = &zoomerScene;
        sequencer.firstFrame = 1;
        settings.flareSwitch = 1;
        shell.queueCount = 0;
        SetTicks(5000);
    }

    static void SetRange(SceneInfo& part, uint32_t first, uint32_t last)
    {
        part.firstFrame = first;
        part.lastFrame = last;
    }

    // Scans the queue as a ring, from queueHead for queueCount entries, wrapping modulo
    // messageQueueSize.
    static int ClosePosted()
    {
        for (int i = 0; i < shell.queueCount; i++)
            if (shell.queue[(shell.queueHead + i) % messageQueueSize].message == WM_CLOSE)
                return 1;
        return 0;
    }
};

// Truncation is toward zero at tenths: 0.99 gives 0.9, -0.15 gives -0.1 and -0.05 gives 0.
TEST(FrameNumber, TruncatesToTenths)
{
    struct Case { float value; float frame; };
    const Case cases[] = {
        { 0.0f, 0.0f }, { 0.05f, 0.0f }, { 0.1f, Tenths(1) }, { 0.99f, Tenths(9) }, { 12.34f, Tenths(123) },
        { 999.95f, Tenths(9999) }, { -0.15f, Tenths(-1) }, { -0.05f, 0.0f }, { 11000.0f, Tenths(110000) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.frame, FrameNumber(c.value)) << c.value;
}

// A part from frame 0 to 1000 lasts 40 s; the new part is drawn in the same step.
TEST_F(Sequencer, FortySecondPartThenSwitchInTheSameStep)
{
    RunFrame();
    EXPECT_EQ(&zoomerScene, sequencer.currentPart);
    EXPECT_EQ(0.0f, sequencer.sequencerFrame);
    EXPECT_FLOAT_EQ(1.0f, sequencer.frameCount);

    struct Step { uint32_t ms; float frame; };
    // A thousand frames over 40 s is 25 per second. So 4 ms gives 0.1, 1000 ms gives 25.0, and
    // 39999 ms gives 999.975, cut to 999.9.
    const Step steps[] = { { 4, Tenths(1) }, { 40, Tenths(10) }, { 1000, Tenths(250) }, { 39999, Tenths(9999) } };
    for (const Step& s : steps) {
        SetTicks(5000 + s.ms);
        RunFrame();
        EXPECT_EQ(&zoomerScene, sequencer.currentPart) << s.ms;
        EXPECT_EQ(s.frame, sequencer.sequencerFrame) << s.ms;
    }
    const float rendered = sequencer.frameCount;
    // At exactly 40000 ms the part switches, the clock restarts at the current tick of 45000, and
    // scene01's frame 0 is drawn in the same call.
    SetTicks(5000 + 40000);
    RunFrame();
    EXPECT_EQ(&scene01, sequencer.currentPart);
    EXPECT_EQ(0.0f, sequencer.sequencerFrame);
    EXPECT_FLOAT_EQ(rendered + 1.0f, sequencer.frameCount);
    EXPECT_EQ(45000.0f, demoClock.startTick);
}

TEST_F(Sequencer, PauseHoldsTheFrameAndResumesWhereItStopped)
{
    RunFrame();
    SetTicks(5000 + 400);
    RunFrame();
    EXPECT_EQ(Tenths(100), sequencer.sequencerFrame);
    demoClock.mode = Paused;
    // Holding the tick at 400 ms freezes the frame at 10.0, however much time passes.
    demoClock.holdTick = (float)now;
    for (uint32_t ms : { 401u, 2000u, 90000u }) {
        SetTicks(5000 + ms);
        RunFrame();
        EXPECT_EQ(Tenths(100), sequencer.sequencerFrame) << ms;
        EXPECT_EQ(&zoomerScene, sequencer.currentPart);
    }
    demoClock.mode = Running;
    // Adding the paused span to the offset resumes from frame 10.0, so 40 ms later is 11.0.
    demoClock.offset += (float)now - demoClock.holdTick;
    SetTicks(now + 40);
    RunFrame();
    EXPECT_EQ(Tenths(110), sequencer.sequencerFrame);
}

TEST_F(Sequencer, RewindRunsBelowTheFirstFrameAndNeverChangesPartBackward)
{
    // scene01 starts at frame 100, so 200 ms in it is frame 105.0.
    SetRange(scene01, 100, 200);
    RunFrame();
    SetTicks(5000 + 40000);
    RunFrame();
    ASSERT_EQ(&scene01, sequencer.currentPart);
    SetTicks(now + 200);
    RunFrame();
    EXPECT_EQ(Tenths(1050), sequencer.sequencerFrame);
    demoClock.mode = Rewinding;
    demoClock.holdTick = (float)now;
    // Rewinding 400 ms from frame 105 gives 95. After 4000 ms more it reaches -5, below the first
    // frame, still in scene01.
    SetTicks(now + 400);
    RunFrame();
    EXPECT_EQ(Tenths(950), sequencer.sequencerFrame);
    EXPECT_EQ(&scene01, sequencer.currentPart);
    SetTicks(now + 4000);
    RunFrame();
    EXPECT_EQ(Tenths(-50), sequencer.sequencerFrame);
    EXPECT_EQ(&scene01, sequencer.currentPart);
}

TEST_F(Sequencer, EqualFirstAndLastFrameEndsOnTheFirstFrame)
{
    // The zoomer part lasts no time. scene01 gets a 1 ms duration and is drawn at frame 50, then
    // the next call moves on.
    SetRange(zoomerScene, 0, 0);
    SetRange(scene01, 50, 50);
    RunFrame();
    // The zoomer part ran out at once; scene 01 is drawn at its first frame.
    EXPECT_EQ(&scene01, sequencer.currentPart);
    EXPECT_EQ(1.0f, demoClock.duration);
    EXPECT_EQ(Tenths(500), sequencer.sequencerFrame);
    EXPECT_FLOAT_EQ(1.0f, sequencer.frameCount);
    RunFrame();
    EXPECT_EQ(&scene02, sequencer.currentPart);
    EXPECT_FLOAT_EQ(2.0f, sequencer.frameCount);
}

// Parts of one frame advance one per call, and entering scene03 clears flareSwitch.
TEST_F(Sequencer, AllPartsInOrderThenCloseAfterTwentySevenSecondsOfCredits)
{
    for (SceneInfo* part : { &zoomerScene, &scene01, &scene02, &scene03 })
        SetRange(*part, 10, 10);
    RunFrame();
    EXPECT_EQ(&scene01, sequencer.currentPart);
    RunFrame();
    EXPECT_EQ(&scene02, sequencer.currentPart);
    EXPECT_EQ(1, settings.flareSwitch);
    RunFrame();
    EXPECT_EQ(&scene03, sequencer.currentPart);
    EXPECT_EQ(0, settings.flareSwitch);
    RunFrame();
    EXPECT_EQ(&creditsPart, sequencer.currentPart);
    EXPECT_EQ(27000.0f, demoClock.duration);
    EXPECT_EQ(0.0f, sequencer.sequencerFrame);
    const uint32_t creditsStart = now;
    // Halfway through the 27 s credits, the frame is 5500.0.
    SetTicks(creditsStart + 13500);
    RunFrame();
    EXPECT_EQ(Tenths(55000), sequencer.sequencerFrame);
    SetTicks(creditsStart + 26990);
    RunFrame();
    EXPECT_EQ(&creditsPart, sequencer.currentPart);
    EXPECT_FALSE(ClosePosted());
    const float rendered = sequencer.frameCount;
    // At exactly 27000 ms a close is posted and no frame is drawn.
    SetTicks(creditsStart + 27000);
    RunFrame();
    EXPECT_TRUE(ClosePosted());
    EXPECT_EQ(rendered, sequencer.frameCount);     // nothing drawn after the credits
}

TEST_F(Sequencer, FrameLimitPostsCloseAfterThatFrame)
{
    settings.frameLimit = 3.0f;
    RunFrame();
    RunFrame();
    EXPECT_FALSE(ClosePosted());
    RunFrame();
    EXPECT_TRUE(ClosePosted());
    // settings is shared across tests, so the limit is raised again.
    settings.frameLimit = 60000000.0f;
}

// Only the height changes, to 150; the stride and the frame buffer stay as before.
TEST_F(Sequencer, InterlacedFirstFrameHalvesTheHeightOnly)
{
    videoSettings.interlaced = 1;
    const uint32_t* block = frame.frameBuffer;
    RunFrame();
    EXPECT_EQ(150, frame.frameHeight);
    EXPECT_EQ(2000, frame.frameStride);
    EXPECT_EQ(RenderInterlaced, (int)(settings.renderFlags & RenderInterlaced));
    EXPECT_EQ(block, frame.frameBuffer);
    RunFrame();
    EXPECT_EQ(150, frame.frameHeight);
    videoSettings.interlaced = 0;
}

// WM_CLOSE destroys the window; no frame is drawn after WM_DESTROY, and the
// loop ends on WM_QUIT with code 0.
TEST_F(Sequencer, CloseDestroysShutsDownAndQuits)
{
    // MessageLoopStep returns true while the loop goes on and stores the message it handled in
    // last.
    WindowMessage last = { WM_NULL, 0 };
    ASSERT_TRUE(MessageLoopStep(&last));       // a frame
    const float rendered = sequencer.frameCount;
    EXPECT_GT(rendered, 0.5f);
    PostWindowMessage(WM_CLOSE, 0);
    ASSERT_TRUE(MessageLoopStep(&last));       // WM_CLOSE -> WM_DESTROY
    EXPECT_EQ(1, shell.quitting);
    EXPECT_EQ(0, shell.windowExists);
    int steps = 0;
    // The bound of 10 steps keeps a loop that never quits from hanging the test.
    while (MessageLoopStep(&last))
        ASSERT_LT(++steps, 10);
    EXPECT_EQ((uint32_t)WM_QUIT, last.message);
    EXPECT_EQ(0u, last.wParam);
    EXPECT_EQ(rendered, sequencer.frameCount);
}

}  // namespace
