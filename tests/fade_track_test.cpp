// Fade brightness on a looping track, and the cached key when the frame runs
// backward (rewinding) or the cache is out of range.
#include <gtest/gtest.h>

#include <vector>

#include "effects/fadeblur.h"
#include "scene/scene.h"

namespace {

struct FadeScene {
    std::vector<FloatKey> keys;
    Track track{};
    SceneInfo scene{};
    FadeScene(std::initializer_list<std::pair<uint32_t, float>> values, uint32_t loopLength = 0)
    {
        for (auto [f, v] : values) {
            FloatKey k{};
            k.frame = f;
            k.value = v;
            keys.push_back(k);
        }
        track.keyCount = (uint32_t)keys.size();
        track.keys = keys.data();
        track.loop = loopLength != 0;
        track.loopLength = loopLength;
        scene.fadeTrack = &track;
        scene.lastFrame = 1000;
    }
};

// Keys (0, 0), (100, 1), (200, 0) looping every 200 frames.
TEST(FadeTrack, LoopingTrackWrapsTheFrame)
{
    struct Case { float frame; int m; };
    const Case cases[] = {
        {0, 255},       // frame 0 is not wrapped (and is the start anyway): fading out, full
        {50, 127},      // 255 x 50 / 100
        {250, 127},     // wraps to 50
        {350, 127},     // wraps to 150: fading in, 255 x (100 - 150) / (100 - 200)
        {420, 204},     // wraps to 20: 255 x 80 / 100
        {400, 255},     // wraps to 0
    };
    for (const Case& c : cases) {
        FadeScene s({{0, 0}, {100, 1}, {200, 0}}, 200);
        EXPECT_EQ(FadeBrightness(&s.scene, c.frame), c.m) << "frame " << c.frame;
    }
    FadeScene once({{0, 0}, {100, 1}, {200, 0}});    // not looping: after the last key with value 0
    EXPECT_EQ(FadeBrightness(&once.scene, 250), -1);
}

// Keys (0, 0), (100, 1), (200, 0), (300, 1): the cached key is reused going
// forward and dropped when the frame goes back before it.
TEST(FadeTrack, CachedKeyAfterRunningBackward)
{
    FadeScene s({{0, 0}, {100, 1}, {200, 0}, {300, 1}});
    struct Step { float frame; int m; uint32_t key; };
    const Step steps[] = {
        {250, 127, 2},    // (200, 0) -> (300, 1): fading out, 255 x 50 / 100
        {50, 127, 0},     // back before key 2: search again from the start
        {150, 127, 1},    // (100, 1) -> (200, 0): fading in, 255 x (100 - 150) / (100 - 200)
        {120, 51, 1},     // back, but still after key 1: 255 x 20 / 100
        {10, 229, 0},     // 255 x 90 / 100 = 229.5
    };
    for (const Step& st : steps) {
        EXPECT_EQ(FadeBrightness(&s.scene, st.frame), st.m) << "frame " << st.frame;
        EXPECT_EQ(s.track.lastKey, st.key) << "frame " << st.frame;
    }
    s.track.lastKey = 7;    // out of range (left by another track): start at 0
    EXPECT_EQ(FadeBrightness(&s.scene, 250), 127);
    EXPECT_EQ(s.track.lastKey, 2u);
}

}  // namespace
