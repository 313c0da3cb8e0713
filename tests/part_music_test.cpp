// Which track starts at each part change, seen through the music's event
// hook (no capture needed): track 1 with the first frame, 2 when scene 01
// begins, none at 01 to 02 and 02 to 03, 3 when the credits begin.
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "app/demo.h"
#include "app/music.h"
#include "app/window.h"
#include "core/log.h"
#include "platform/platform.h"
#include "scene/scene.h"
#include "video/display.h"

namespace {

std::vector<int> started;
void Record(int event, int track, int) { if (event == MusicStarted) started.push_back(track); }

TEST(PartMusic, TrackStartsAtEachPartChange)
{
    char pattern[] = "/tmp/qb_partmusic_XXXXXX";     // no data: every part stays empty
    ASSERT_NE(nullptr, mkdtemp(pattern));
    ASSERT_EQ(0, chdir(pattern));
    platformOptions.headless = 1;
    platformOptions.presetMode = Windowed;
    logState.mirrorToStderr = 0;
    PlatformSetManualTicks(1000);
    shell.windowExists = 1;
    AppInit();
    for (SceneInfo* part : {&zoomerScene, &scene01, &scene02, &scene03}) {
        part->firstFrame = 10;
        part->lastFrame = 10;      // each part ends on its first frame
    }
    sequencer.currentPart = &zoomerScene;
    sequencer.firstFrame = 1;
    started.clear();
    musicEventHook = Record;

    struct Step { SceneInfo* part; std::vector<int> tracks; };
    const Step steps[] = {
        {&scene01, {1, 2}},     // the first frame starts 1, then the zoomer ends: 2
        {&scene02, {}},
        {&scene03, {}},
        {&creditsPart, {3}},
    };
    uint32_t now = 5000;
    for (const Step& s : steps) {
        started.clear();
        PlatformSetManualTicks(now += 40);
        RunFrame();
        EXPECT_EQ(sequencer.currentPart, s.part);
        EXPECT_EQ(started, s.tracks) << "into part " << (s.part == &creditsPart ? "credits" : s.part == &scene01 ? "01" : s.part == &scene02 ? "02" : "03");
    }
    musicEventHook = nullptr;
    StopMusic();
}

}  // namespace
