// The built program, run as a user runs it: options, the display-less show,
// screenshots and the benchmark figures.
#include <gtest/gtest.h>

#include "tests/program_fixture.h"
#include "tests/xvfb.h"

#include "core/simd.h"

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct RunResult {
    int code;
    std::string out, err;
};

class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qb_program_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // Runs the program in the empty directory, without a display.
    RunResult Start(const std::string& arguments, const std::string& environment = "")
    {
        const std::string command = "cd '" + dir + "' && env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy " +
                                    environment + " '" + BuiltProgram() + "' " + arguments + " >out.txt 2>err.txt";
        const int status = std::system(command.c_str());
        RunResult run{ WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(dir + "/out.txt"),
                 ReadText(dir + "/err.txt") };
        return run;
    }

    std::string dir;
};

// Width and height from a PNG's header; 0, 0 when it is not a PNG.
std::pair<int, int> PngSize(const std::string& bytes)
{
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return { 0, 0 };
    auto word = [&](size_t at) {
        return (int)((uint8_t)bytes[at] << 24 | (uint8_t)bytes[at + 1] << 16 | (uint8_t)bytes[at + 2] << 8 |
                     (uint8_t)bytes[at + 3]);
    };
    return { word(16), word(20) };
}

TEST_F(Program, HeadlessShowWithoutDataPassesAllPartsAndExitsZero)
{
    const RunResult run = Start("--headless --log log.txt");
    EXPECT_EQ(0, run.code) << run.err;
    const std::string log = ReadText(dir + "/log.txt");
    // The music switches mark the parts: intro, then main with scene 01, then end with the credits.
    const size_t intro = log.find("intro.mp3"), main = log.find("main.mp3"), end = log.find("end.mp3");
    EXPECT_NE(std::string::npos, intro) << log;
    EXPECT_NE(std::string::npos, main) << log;
    EXPECT_NE(std::string::npos, end) << log;
    EXPECT_LT(intro, main);
    EXPECT_LT(main, end);
    // The log file has the messages as logged, and standard error mirrors them.
    EXPECT_EQ(std::string::npos, log.find('\r'));
    EXPECT_NE(std::string::npos, run.err.find("end.mp3"));
}

TEST_F(Program, BenchmarkCountsEveryPartsFrames)
{
    const RunResult run = Start("--benchmark --quiet --json figures.json");
    ASSERT_EQ(0, run.code) << run.err;
    // --quiet: the log (music lines among it) stays off standard error.
    EXPECT_EQ(std::string::npos, run.err.find("mp3")) << run.err;
    for (const char* word : { "part", "zoomer", "scene01", "scene02", "scene03", "credits", "total", "median ms",
                              "p95 ms", "fps", "textured faces" })
        EXPECT_NE(std::string::npos, run.out.find(word)) << word << "\n" << run.out;
    const std::string json = ReadText(dir + "/figures.json");
    // Empty scenes end on their first frame; 27 s of credits at 25 fps are 675 frames.
    EXPECT_NE(std::string::npos, json.find("{\"name\": \"scene01\", \"frames\": 1,")) << json;
    EXPECT_NE(std::string::npos, json.find("{\"name\": \"scene03\", \"frames\": 1,")) << json;
    EXPECT_NE(std::string::npos, json.find("{\"name\": \"credits\", \"frames\": 675,")) << json;
    EXPECT_NE(std::string::npos, json.find("\"total\": {\"frames\": 678,")) << json;
}

TEST_F(Program, ShotsAreFrameSizedPngsAtTheirShowTimes)
{
    // The empty show lasts the credits' 27 s; each part ends up to a frame
    // late, so a time a little past the end may or may not have a frame.
    // One without: one line after the run, and exit code 1.
    RunResult run = Start("--headless --quiet --shot 0:first.png --shot 26.9:late.png --shot 27.3:never.png --fps 10");
    EXPECT_EQ(1, run.code) << run.err;
    EXPECT_EQ(std::make_pair(500, 300), PngSize(ReadText(dir + "/first.png")));
    EXPECT_EQ(std::make_pair(500, 300), PngSize(ReadText(dir + "/late.png")));
    EXPECT_NE(0, access((dir + "/never.png").c_str(), F_OK));
    EXPECT_NE(std::string::npos, run.err.find("no frame at or after 27.3 s")) << run.err;
    // A time at or past the end fails before the show plays: not even the
    // first shot is written.
    remove((dir + "/first.png").c_str());
    run = Start("--headless --quiet --shot 0:first.png --shot 40:never.png --fps 10");
    EXPECT_EQ(2, run.code) << run.err;
    EXPECT_EQ("quellbrook: --shot 40 s lies past the end of the run (the show ends at 27.00 s)\n", run.err);
    EXPECT_NE(0, access((dir + "/first.png").c_str(), F_OK));
}

TEST_F(Program, DataDirectoryAndRelativeOutputPaths)
{
    ASSERT_EQ(0, mkdir((dir + "/show").c_str(), 0755));
    const RunResult run = Start("--headless --quiet --fps 2 --data show --shot 1:here.png");
    EXPECT_EQ(0, run.code) << run.err;
    EXPECT_EQ(std::make_pair(500, 300), PngSize(ReadText(dir + "/here.png")));
    EXPECT_EQ(2, Start("--headless --data missing-directory").code);
}

TEST_F(Program, BadOptionsGiveOneLineAndExitTwo)
{
    const char* const cases[] = {
        "--bogus", "--fps", "--fps 0", "--fps abc", "--fps 25x", "--fullscreen 320x240", "--fullscreen 640x480:15",
        "--fullscreen 640", "--fullscreen x480", "--fullscreen 640x480:", "--shot 5", "--shot :a.png",
        "--shot -1:a.png", "--json out.json", "--window --fullscreen 640x480", "--log /nonexistent/dir/log.txt",
        "--headless --fullscreen 640x480", "--benchmark --fullscreen 800x600:16",
        // Contradictions: a count of rounds without the loop, a display's or a
        // sound device's setting where there is none.
        "--rounds 3", "--headless --scaling fit", "--benchmark --scaling integer", "--capture a.mkv --scaling fit",
        "--headless --volume 50", "--benchmark --mute", "--capture a.mkv --volume 20",
        // Numbers in other spellings than plain decimals.
        "--start 0x10", "--start 1e2", "--start ' 12'", "--start 03:-0", "--start 02:+1", "--start inf",
        "--volume 0x10", "--fps ' 25'", "--fps +25", "--threads 2e0", "--shot 1e1:a.png", "--shot ' 1':a.png",
        "--capture a.mkv --duration 0x1",
        // A place past the end (the empty show lasts the credits' 27 s): said
        // before the missing display, and a shot's time before playing.
        "--start 500", "--start credits:30", "--headless --quiet --shot 40:a.png",
        "--headless --quiet --start credits:20 --shot 40:a.png",
    };
    for (const char* arguments : cases) {
        const RunResult run = Start(arguments);
        EXPECT_EQ(2, run.code) << arguments;
        EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << arguments << ": " << run.err;
        EXPECT_EQ(0u, run.err.find("quellbrook: ")) << run.err;
    }
}

TEST_F(Program, HelpAndVersion)
{
    const RunResult help = Start("--help");
    EXPECT_EQ(0, help.code);
    for (const char* option : { "--window", "--fullscreen", "--interlaced", "--data", "--headless", "--fps",
                                "--shot", "--benchmark", "--json", "--quiet", "--log" })
        EXPECT_NE(std::string::npos, help.out.find(option)) << option;
    // Each option's text starts in the column of the others' (two spaces at
    // least after the option), or on the next line when the option is long.
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  --", 0) != 0)
            continue;
        const size_t gap = line.find("  ", 2);
        if (gap == std::string::npos) {
            EXPECT_LE(line.size(), 25u) << "an option alone on its line: " << line;
            continue;
        }
        EXPECT_LE(gap, 23u) << line;
        EXPECT_EQ(25u, line.find_first_not_of(' ', gap)) << line;
    }
    const RunResult version = Start("--version");
    EXPECT_EQ(0, version.code);
    EXPECT_EQ(0u, version.out.find("quellbrook "));
}

// The log names the pixel loops in use: what QB_SIMD asks for, else the
// machine's widest; a value it cannot use gets a line and changes nothing.
TEST_F(Program, PixelLoopLevelInTheLog)
{
    const std::string widest = std::string("Pixel loops: ") + SimdLevelName(BestSimdLevel()) + "\n";
    struct Case { const char* environment; std::string line; bool complaint; };
    const Case cases[] = {
        {"QB_SIMD=plain", "Pixel loops: plain\n", false},
        {"", widest, false},
        {"QB_SIMD=avx512", widest, true},
    };
    for (const Case& c : cases) {
        const RunResult run = Start("--headless --quiet --fps 1 --log log.txt", c.environment);
        EXPECT_EQ(0, run.code) << run.err;
        const std::string log = ReadText(dir + "/log.txt");
        EXPECT_NE(std::string::npos, log.find(c.line)) << c.environment << "\n" << log;
        EXPECT_EQ(c.complaint, log.find("QB_SIMD=avx512 ignored") != std::string::npos) << log;
    }
}

TEST_F(Program, NoDisplayGivesOneClearLine)
{
    const RunResult run = Start("--window", "SDL_VIDEODRIVER=x11");
    EXPECT_EQ(1, run.code);
    EXPECT_NE(std::string::npos, run.err.find("display")) << run.err;
    EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
}

// --quiet means nothing on standard error, also from the sound library: on a
// machine without a sound card libasound writes blocks of its own there at
// each try to open the device, unless its error handler is replaced.
TEST_F(Program, QuietRunWithoutSoundCardWritesNothing)
{
    XvfbServer server;
    if (!StartXvfb(&server))
        GTEST_SKIP() << "Xvfb is not available";
    const RunResult run = Start("--window --quiet --start credits:26.5",
                                "DISPLAY=" + server.display + " SDL_AUDIODRIVER=alsa QB_NONINTERACTIVE=1");
    StopXvfb(&server);
    EXPECT_EQ(0, run.code) << run.err;
    EXPECT_EQ("", run.err);
}

}  // namespace
