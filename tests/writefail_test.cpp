// Output files that cannot be written (a full device): the show plays to its
// end, each such file gives one line on standard error, and the exit code is 1.
#include <gtest/gtest.h>

#include "tests/program_fixture.h"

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

RunResult Start(const std::string& dir, const std::string& arguments)
{
    const std::string binary = BuiltProgram();
    const std::string command = "cd '" + dir + "' && env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy '" +
                                binary + "' " + arguments + " >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(dir + "/out.txt"), ReadText(dir + "/err.txt") };
}

TEST(WriteErrors, FullDeviceGivesOneLineAndCodeOneAfterTheShow)
{
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    char pattern[] = "/tmp/qb_writefail_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string dir = pattern;
    struct Case {
        const char* arguments;
        const char* line;       // the one line on standard error
        const char* written;    // another output of the same run, still written
    };
    const Case cases[] = {
        { "--headless --fps 5 --quiet --log /dev/full --shot 20:ok.png", "quellbrook: cannot write the log file '/dev/full'\n", "ok.png" },
        { "--benchmark --fps 5 --quiet --json /dev/full --log ok.txt", "quellbrook: cannot write '/dev/full'\n", "ok.txt" },
        { "--headless --fps 5 --quiet --shot 1:/dev/full --shot 2:ok.png", "quellbrook: cannot write '/dev/full'\n", "ok.png" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::remove((dir + "/" + c.written).c_str());
        const RunResult run = Start(dir, c.arguments);
        EXPECT_EQ(1, run.code) << run.err;
        EXPECT_EQ(c.line, run.err);
        EXPECT_FALSE(ReadText(dir + "/" + c.written).empty());
        if (std::string(c.arguments).find("--benchmark") != std::string::npos) {
            EXPECT_NE(std::string::npos, run.out.find("credits")) << "the figures are still printed";
        }
    }
    // The log of the show that played while its --log failed ends as usual.
    EXPECT_NE(std::string::npos, ReadText(dir + "/ok.txt").find("end.mp3"));
    EXPECT_EQ(0, std::system(("rm -rf '" + dir + "'").c_str()));
}

}  // namespace
