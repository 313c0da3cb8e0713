// Whole frames of every part drawn at each vector level this machine runs
// (QB_SIMD=plain, sse2, avx2), at the faithful size and at 1920 x 1080: every
// level gives the plain loops' pixels.
#include <gtest/gtest.h>

#include "tests/program_fixture.h"
#include "tests/simd_levels.h"

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One moment of every part (seconds of show time): the zoomer three times
// (its filtered pictures under the overlay, its plain pictures, the clouds'
// side picture too), the three scenes, the credits twice.
const int moments[] = {5, 20, 50, 80, 130, 170, 190, 200};

std::vector<uint8_t> ReadRgb(const std::string& path, int* width, int* height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    *width = (int)image.width;
    *height = (int)image.height;
    return rgb;
}

class SimdFrames : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/qb_simdframes_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir = pattern;
#ifdef QB_SIMDFRAMES_SKIP
        return;
#endif
        const std::string make = BuiltProgram("quellbrook-make-data") + " --quick --quiet '" + dir + "' > '" + dir +
                                 "/make.txt' 2>&1";
        made = std::system(make.c_str()) == 0;
    }
    static void TearDownTestSuite() { std::system(("rm -rf '" + dir + "'").c_str()); }

    // The show at one picture a second, a shot at every moment, at one level.
    static std::vector<std::vector<uint8_t>> Shots(int wide, int high, SimdLevel level)
    {
        char size[32];
        std::snprintf(size, sizeof size, "%dx%d", wide, high);
        const std::string tag = std::string(size) + "_" + SimdLevelName(level);
        std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy QB_SIMD=" +
                              std::string(SimdLevelName(level)) + " '" + BuiltProgram() +
                              "' --headless --fps 1 --quiet --threads 2 --data '" + dir + "' --resolution " + size +
                              " --log '" + dir + "/" + tag + ".log'";
        for (int m : moments)
            command += " --shot " + std::to_string(m) + ":'" + dir + "/" + tag + "_" + std::to_string(m) + ".png'";
        const int status = std::system((command + " > /dev/null 2>&1").c_str());
        std::vector<std::vector<uint8_t>> shots;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ADD_FAILURE() << "the show failed at " << tag << ": " << ReadText(dir + "/" + tag + ".log");
            return shots;
        }
        const std::string log = ReadText(dir + "/" + tag + ".log");
        EXPECT_NE(std::string::npos, log.find(std::string("Pixel loops: ") + SimdLevelName(level))) << log;
        for (int m : moments) {
            int width = 0, height = 0;
            shots.push_back(ReadRgb(dir + "/" + tag + "_" + std::to_string(m) + ".png", &width, &height));
            EXPECT_EQ(wide, width) << tag << " at " << m;
            EXPECT_EQ(high, height) << tag << " at " << m;
        }
        return shots;
    }

    static std::string dir;
    static bool made;
};
std::string SimdFrames::dir;
bool SimdFrames::made;

TEST_F(SimdFrames, EveryLevelDrawsThePlainLoopsFrames)
{
#ifdef QB_SIMDFRAMES_SKIP
    GTEST_SKIP() << "the show takes minutes under the sanitizers";
#endif
    ASSERT_TRUE(made) << ReadText(dir + "/make.txt");
    for (const auto& [wide, high] : {std::pair{500, 300}, std::pair{1920, 1080}}) {
        const auto plain = Shots(wide, high, SIMD_PLAIN);
        ASSERT_EQ(plain.size(), std::size(moments));
        for (SimdLevel level : SimdLevels()) {
            if (level == SIMD_PLAIN) continue;
            const auto shots = Shots(wide, high, level);
            ASSERT_EQ(shots.size(), std::size(moments));
            for (size_t i = 0; i < shots.size(); i++) {
                ASSERT_FALSE(plain[i].empty());
                EXPECT_TRUE(shots[i] == plain[i])
                    << wide << " x " << high << " at " << SimdLevelName(level) << ", " << moments[i] << " s";
            }
        }
    }
}

}  // namespace
