// The generated opening moves: sampled once a second, as a viewer watching
// it would notice, no picture holds still. Each pair of consecutive seconds
// must differ over a fair share of the frame.
#include <gtest/gtest.h>

#include "tests/program_fixture.h"
#include "tests/png_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A pixel has changed when one of its colours moved by more than this: the
// JPEG noise of a still picture and a faint fade stay below it.
constexpr int changeLevel = 16;
// The share of the frame that must change from one second to the next.
constexpr double movingShare = 0.20;

double ChangedShare(const Picture& a, const Picture& b)
{
    if (a.width != b.width || a.height != b.height || a.rgb.empty()) return 0.0;
    size_t changed = 0;
    const size_t pixels = (size_t)a.width * a.height;
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c)
            if (std::abs((int)a.rgb[i * 3 + c] - (int)b.rgb[i * 3 + c]) > changeLevel) {
                ++changed;
                break;
            }
    return (double)changed / (double)pixels;
}

// A textured picture, and the same with a block of it moved.
Picture Textured(int shiftX, int blockRows)
{
    Picture p{100, 60, std::vector<uint8_t>(100 * 60 * 3)};
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x) {
            const int sx = y < blockRows ? x + shiftX : x;
            for (int c = 0; c < 3; ++c) p.rgb[(size_t)(y * 100 + x) * 3 + c] = (uint8_t)(((sx * 7 + y * 3) % 16) * 16);
        }
    return p;
}

}  // namespace

TEST(Opening, TheMeasureSeesMotionAndStillness)
{
    const Picture still = Textured(0, 0);
    EXPECT_EQ(ChangedShare(still, still), 0.0);
    Picture faded = still;      // a picture dimmed by a few levels is still
    for (uint8_t& v : faded.rgb) v = (uint8_t)(v > 10 ? v - 10 : 0);
    EXPECT_EQ(ChangedShare(still, faded), 0.0);
    // The top third slid sideways: about a third of the frame changed.
    const double share = ChangedShare(still, Textured(3, 20));
    EXPECT_GT(share, 0.25);
    EXPECT_LT(share, 0.34);
}

TEST(Opening, EverySecondOfTheOpeningMoves)
{
#ifdef QB_OPENING_SKIP
    GTEST_SKIP() << "generating and playing the show takes minutes under the sanitizers";
#endif
    char pattern[] = "/tmp/qb_opening_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string dir = pattern, bin = BinaryDir();
    const std::string make = "'" + bin + "/quellbrook-make-data' --quick --quiet '" + dir + "' > '" + dir + "/make.txt' 2>&1";
    ASSERT_EQ(0, std::system(make.c_str())) << ReadText(dir + "/make.txt");
    // The opening lasts 64 seconds: a shot at every whole second of it, at a
    // virtual clock of one frame a second.
    constexpr int seconds = 64;
    std::string play = "env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy '" + bin +
                       "/quellbrook' --headless --fps 1 --quiet --data '" + dir + "'";
    for (int s = 0; s < seconds; ++s) play += " --shot " + std::to_string(s) + ":'" + dir + "/" + std::to_string(s) + ".png'";
    play += " > '" + dir + "/play.txt' 2>&1";
    const int status = std::system(play.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(dir + "/play.txt");

    std::vector<Picture> shots;
    for (int s = 0; s < seconds; ++s) {
        shots.push_back(ReadPicture(dir + "/" + std::to_string(s) + ".png"));
        ASSERT_EQ(shots.back().width, 500) << "second " << s;
    }
    std::string still;
    for (int s = 1; s < seconds; ++s) {
        const double share = ChangedShare(shots[(size_t)s - 1], shots[(size_t)s]);
        if (share < movingShare) {
            char text[64];
            std::snprintf(text, sizeof text, " %d-%d s (%.0f%%)", s - 1, s, share * 100.0);
            still += text;
        }
    }
    EXPECT_TRUE(still.empty()) << "too little changes between" << still;
    std::system(("rm -rf '" + dir + "'").c_str());
}
