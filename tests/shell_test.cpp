// The program as a user starts it, for what goes around the show: no display,
// Ctrl+C, output paths checked before the show, contradicting options, and
// the frame-rate cap of a live run.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/runtime.h"
#include "tests/program_fixture.h"

namespace {

size_t Lines(const std::string& text) { return (size_t)std::count(text.begin(), text.end(), '\n'); }

struct RunResult {
    int code;
    std::string err;
};

class Shell : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qb_shell_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // Runs the program in the empty directory with no display named. The
    // timeout only keeps a broken build from playing the whole show unseen.
    RunResult Run(const std::string& arguments, const std::string& environment = "")
    {
        const std::string command = "cd '" + dir + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "
                                    "SDL_AUDIODRIVER=dummy QB_NONINTERACTIVE=1 " + environment + " timeout 300 '" +
                                    BuiltProgram() + "' " + arguments + " >out.txt 2>err.txt";
        const int status = std::system(command.c_str());
        return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(dir + "/err.txt") };
    }

    // Starts the program, waits until its log holds `line`, sends Ctrl+C and
    // returns the exit code.
    int InterruptAfter(std::vector<std::string> arguments, const std::vector<std::string>& environment,
                       const std::string& line)
    {
        const std::string log = dir + "/log.txt";
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("SDL_VIDEODRIVER");
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("QB_NONINTERACTIVE", "1", 1);
            for (const std::string& e : environment) putenv(strdup(e.c_str()));
            if (!freopen("/dev/null", "w", stderr)) _exit(126);
            arguments.insert(arguments.begin(), {"quellbrook", "--log", log});
            std::vector<char*> argv;
            for (std::string& a : arguments) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(BuiltProgram().c_str(), argv.data());
            _exit(127);
        }
        int status = 0;
        bool seen = false;
        // Waits on the log, not on the clock; a run that ends first fails below.
        while (!seen && waitpid(pid, &status, WNOHANG) == 0) {
            seen = ReadText(log).find(line) != std::string::npos;
            if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!seen) {
            ADD_FAILURE() << "the run ended before logging '" << line << "':\n" << ReadText(log);
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        kill(pid, SIGINT);
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string dir;
};

TEST_F(Shell, AnInvisibleDriverChosenBySdlCountsAsNoDisplay)
{
    for (const char* arguments : {"--window", ""}) {
        const RunResult run = Run(arguments);
        EXPECT_EQ(1, run.code) << arguments;
        EXPECT_NE(std::string::npos, run.err.find("no display")) << run.err;
        EXPECT_EQ(1u, Lines(run.err)) << run.err;
    }
}

// A driver named by the user is kept; Ctrl+C then ends the live run cleanly.
TEST_F(Shell, CtrlCEndsALiveRunWith130)
{
    EXPECT_EQ(130, InterruptAfter({"--window"}, {"SDL_VIDEODRIVER=offscreen"}, "Video: driver offscreen"));
    EXPECT_EQ(130, InterruptAfter({"--headless"}, {}, "Cannot load file intro.mp3"));
}

TEST_F(Shell, OutputPathsAreCheckedBeforeTheShow)
{
    mkdir((dir + "/adir").c_str(), 0755);
    const char* cases[] = {
        "--headless --shot 1:missing/a.png",
        "--headless --shot 1:a.png --shot 2:missing/b.png",
        "--headless --shot 1:adir",
        "--benchmark --json missing/figures.json",
        "--benchmark --json adir",
    };
    for (const char* arguments : cases) {
        const RunResult run = Run(std::string(arguments) + " --log run.log");
        EXPECT_EQ(2, run.code) << arguments;
        EXPECT_EQ(1u, Lines(run.err)) << arguments << ": " << run.err;
        struct stat info;
        EXPECT_NE(0, stat((dir + "/run.log").c_str(), &info)) << arguments << ": the show started";
    }
}

TEST_F(Shell, ContradictionsExitTwo)
{
    for (const char* arguments : {"--headless --window", "--window --headless", "--benchmark --window"}) {
        const RunResult run = Run(arguments);
        EXPECT_EQ(2, run.code) << arguments;
        EXPECT_EQ(1u, Lines(run.err)) << arguments << ": " << run.err;
    }
}

// Known to lie past the end once the show is loaded: one line and code 2
// before a frame is drawn, as a --start past the end.
TEST_F(Shell, ShotPastTheEndFailsBeforeTheShow)
{
    const RunResult run = Run("--headless --fps 2 --quiet --shot 1:early.png --shot 99999:late.png");
    EXPECT_EQ(2, run.code);
    EXPECT_NE(std::string::npos, run.err.find("--shot 99999 s lies past the end")) << run.err;
    EXPECT_EQ(1u, Lines(run.err)) << run.err;
    struct stat info;
    EXPECT_NE(0, stat((dir + "/early.png").c_str(), &info));
}

// The cap's schedule at 10 frames a second (100 ms apart), on a held tick count.
TEST(FrameCap, WaitsForTheRestOfEachFrameAndNeverCatchesUp)
{
    PlatformSetFrameCap(10);
    struct Step { uint32_t now, wait; };
    const Step steps[] = {
        {1000, 0},      // first frame: the schedule starts, next at 1100
        {1030, 70},     // 30 ms of work: wait to 1100, next at 1200
        {1100, 100},    // on time for 1100: wait to 1200, next at 1300
        {1450, 0},      // late: no wait, and no burst of frames to catch up: next at 1550
        {1500, 50},
    };
    for (const Step& s : steps) {
        PlatformSetManualTicks(s.now);
        EXPECT_EQ(PlatformFrameCapDelay(), s.wait) << s.now;
    }
    PlatformSetFrameCap(0);
    PlatformSetManualTicks(1501);
    EXPECT_EQ(PlatformFrameCapDelay(), 0u);
}

}  // namespace

namespace {

// Started where there is no show at all, the program says so before anything
// else, naming the folder and the ways out; one file of the show is enough to
// keep it to the log's own line, and --quiet keeps it off standard error.
TEST_F(Shell, NoShowAtAllIsSaidFirstAndPlainly)
{
    RunResult run = Run("--headless --fps 1");
    EXPECT_EQ(0, run.code) << run.err;
    EXPECT_EQ(0u, run.err.find("quellbrook: no show here")) << run.err;
    for (const std::string& word : {dir + ".", std::string("--data DIR"), std::string("scripts/play.sh")})
        EXPECT_NE(std::string::npos, run.err.find(word)) << word << "\n" << run.err;
    EXPECT_EQ(std::string::npos, Run("--headless --fps 1 --quiet").err.find("no show here"));
    std::ofstream(dir + "/intro.mp3") << "";
    run = Run("--headless --fps 1");
    EXPECT_EQ(std::string::npos, run.err.find("no show here")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("Missing or unreadable data")) << run.err;
}

}  // namespace
