// The show drawn at other frame sizes and by several threads, run as a user
// runs it: the --resolution and --threads options, whole frames of every part
// compared across thread counts, and a double-size frame against the faithful
// one.
#include <gtest/gtest.h>

#include "tests/program_fixture.h"
#include "tests/png_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// One moment of every part (seconds of show time): the zoomer early and late,
// the three scenes, the credits.
const double moments[] = {20.0, 50.0, 80.0, 130.0, 170.0, 200.0};
constexpr int momentCount = sizeof moments / sizeof moments[0];

int RunProgram(const std::string& arguments, const std::string& out)
{
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy '" + BinaryDir() +
                                "/quellbrook' " + arguments + " > '" + out + "' 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Resolution : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/qb_resolution_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir = pattern;
#ifdef QB_RESOLUTION_SKIP
        return;
#endif
        const std::string make = "'" + BinaryDir() + "/quellbrook-make-data' --quick '" + dir + "' > '" + dir +
                                 "/make.txt' 2>&1";
        made = std::system(make.c_str()) == 0;
    }
    static void TearDownTestSuite() { std::system(("rm -rf '" + dir + "'").c_str()); }

    // The show at two pictures a second with a shot at every moment.
    static std::vector<Picture> Shots(const std::string& size, int threads)
    {
        const std::string tag = size + "_" + std::to_string(threads);
        std::string arguments = "--headless --fps 2 --quiet --data '" + dir + "' --resolution " + size +
                                " --threads " + std::to_string(threads);
        for (int i = 0; i < momentCount; i++)
            arguments += " --shot " + std::to_string(moments[i]) + ":'" + dir + "/" + tag + "_" +
                         std::to_string(i) + ".png'";
        std::vector<Picture> shots;
        const std::string out = dir + "/" + tag + ".txt";
        if (RunProgram(arguments, out) != 0) {
            ADD_FAILURE() << "the show failed at " << tag << ": " << ReadText(out);
            return shots;
        }
        for (int i = 0; i < momentCount; i++)
            shots.push_back(ReadPicture(dir + "/" + tag + "_" + std::to_string(i) + ".png"));
        return shots;
    }

    static std::string dir;
    static bool made;
};
std::string Resolution::dir;
bool Resolution::made;

TEST_F(Resolution, BadValuesExitWithCodeTwoAndOneLine)
{
    const char* const bad[] = {
        "0x0", "-500x300", "500x-300", "3841x2160", "3840x2161", "319x200", "320x199",
        "500", "500x", "x300", "500x300x2", "500y300", "native2", "",
    };
    for (const char* value : bad) {
        const std::string out = dir + "/bad.txt";
        EXPECT_EQ(2, RunProgram(std::string("--headless --resolution '") + value + "'", out)) << value;
        const std::string text = ReadText(out);
        EXPECT_EQ(1, std::count(text.begin(), text.end(), '\n')) << value << ": " << text;
        EXPECT_NE(std::string::npos, text.find("--resolution")) << text;
    }
    for (const char* value : {"0", "-1", "65", "two"}) {
        const std::string out = dir + "/bad.txt";
        EXPECT_EQ(2, RunProgram(std::string("--headless --threads '") + value + "'", out)) << value;
        const std::string text = ReadText(out);
        EXPECT_EQ(1, std::count(text.begin(), text.end(), '\n')) << value << ": " << text;
    }
}

// Every part at 1, 2, 3, 5 and 64 threads, at the faithful size, at an odd
// one and at the smallest (where 64 threads have fewer rows than threads).
TEST_F(Resolution, ThreadCountNeverChangesAPixel)
{
#ifdef QB_RESOLUTION_SKIP
    GTEST_SKIP() << "the show takes minutes under the sanitizers";
#endif
    ASSERT_TRUE(made) << ReadText(dir + "/make.txt");
    const struct { const char* size; int width, height; } sizes[] = {
        {"500x300", 500, 300}, {"777x333", 777, 333}, {"320x200", 320, 200}};
    for (const auto& s : sizes) {
        const std::vector<Picture> one = Shots(s.size, 1);
        ASSERT_EQ(one.size(), (size_t)momentCount);
        for (int i = 0; i < momentCount; i++) {
            EXPECT_EQ(s.width, one[i].width) << s.size << " at " << moments[i];
            EXPECT_EQ(s.height, one[i].height) << s.size << " at " << moments[i];
        }
        for (int threads : {2, 3, 5, 64}) {
            const std::vector<Picture> many = Shots(s.size, threads);
            ASSERT_EQ(many.size(), (size_t)momentCount);
            for (int i = 0; i < momentCount; i++)
                EXPECT_TRUE(one[i].rgb == many[i].rgb) << s.size << ", " << threads << " threads, at " << moments[i];
        }
    }
}

// The 3D scenes at an odd size reach the last column and row: each holds about
// as much picture as the one before it (at 500 x 300 both stay undrawn).
TEST_F(Resolution, ScenesReachTheLastColumnAndRow)
{
#ifdef QB_RESOLUTION_SKIP
    GTEST_SKIP() << "the show takes minutes under the sanitizers";
#endif
    ASSERT_TRUE(made) << ReadText(dir + "/make.txt");
    const std::vector<Picture> shots = Shots("777x333", 1);
    ASSERT_EQ(shots.size(), (size_t)momentCount);
    for (int m : {2, 3, 4}) {     // scene01, scene02, scene03
        const Picture& p = shots[m];
        ASSERT_EQ(777, p.width);
        const auto drawn = [&p](int x, int y) {
            const uint8_t* c = &p.rgb[((size_t)y * p.width + x) * 3];
            return c[0] || c[1] || c[2];
        };
        int lastColumn = 0, column = 0, lastRow = 0, row = 0;
        for (int y = 0; y < p.height; y++) {
            lastColumn += drawn(p.width - 1, y);
            column += drawn(p.width - 2, y);
        }
        for (int x = 0; x < p.width; x++) {
            lastRow += drawn(x, p.height - 1);
            row += drawn(x, p.height - 2);
        }
        EXPECT_GT(column, p.height / 2) << "at " << moments[m];
        EXPECT_GT(row, p.width / 2) << "at " << moments[m];
        EXPECT_GE(lastColumn, column * 9 / 10) << "at " << moments[m];
        EXPECT_GE(lastRow, row * 9 / 10) << "at " << moments[m];
    }
}

// A 1000 x 600 frame averaged down by two is the 500 x 300 picture: compared
// over 20 x 20 blocks, no block may be far off (a blank, shifted or squeezed
// region fails) and the whole is close.
TEST_F(Resolution, DoubleSizeFrameShowsTheSamePicture)
{
#ifdef QB_RESOLUTION_SKIP
    GTEST_SKIP() << "the show takes minutes under the sanitizers";
#endif
    ASSERT_TRUE(made) << ReadText(dir + "/make.txt");
    const std::vector<Picture> small = Shots("500x300", 2), large = Shots("1000x600", 2);
    ASSERT_EQ(small.size(), (size_t)momentCount);
    ASSERT_EQ(large.size(), (size_t)momentCount);
    for (int m = 0; m < momentCount; m++) {
        const Picture& a = small[m];
        const Picture& b = large[m];
        ASSERT_EQ(500, a.width);
        ASSERT_EQ(1000, b.width);
        ASSERT_EQ(600, b.height);
        double worst = 0.0, total = 0.0;
        int blocks = 0;
        for (int by = 0; by < 300; by += 20)
            for (int bx = 0; bx < 500; bx += 20) {
                double sum = 0.0;
                for (int y = by; y < by + 20; y++)
                    for (int x = bx; x < bx + 20; x++)
                        for (int c = 0; c < 3; c++) {
                            int down = 0;
                            for (int k = 0; k < 4; k++)
                                down += b.rgb[((size_t)(2 * y + k / 2) * 1000 + 2 * x + k % 2) * 3 + c];
                            sum += std::fabs(down / 4.0 - a.rgb[((size_t)y * 500 + x) * 3 + c]);
                        }
                const double mean = sum / (20 * 20 * 3);
                worst = std::max(worst, mean);
                total += mean;
                blocks++;
            }
        RecordProperty("moment" + std::to_string(m), std::to_string(total / blocks) + " " + std::to_string(worst));
        EXPECT_LT(total / blocks, 8.0) << "at " << moments[m];
        EXPECT_LT(worst, 45.0) << "at " << moments[m];
    }
}

}  // namespace
