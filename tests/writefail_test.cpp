// Output files that cannot be written (a full device): the show plays to its
// end, each such file gives one line on standard error, and the exit code is 1.
#include <gtest/gtest.h>

#include "tests/fullfs_fixture.h"
#include "tests/program_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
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

// A full file system under every kind of output file: exit code 1, one line,
// and nothing left at the file's name or beside it; a capture stops at its
// first failed write, the header's, before the show draws a frame.
TEST(WriteErrors, FullFileSystemLeavesNoFileBehind)
{
    char pattern[] = "/tmp/qb_fullfs_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string dir = pattern, full = dir + "/full";
    ASSERT_EQ(0, mkdir(full.c_str(), 0755));
    const bool mounted = MountSmallFileSystem(full, 64 * 1024, 0);
    if (!mounted) {
        std::fprintf(stderr, "no tmpfs could be mounted: links to /dev/full instead\n");
        if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "neither a tmpfs nor /dev/full";
    }
    struct Case {
        const char* name;
        const char* arguments;      // the file's path follows
        const char* line;           // how the one line starts, the path follows
    };
    const Case cases[] = {
        { "shot.png", "--headless --fps 5 --quiet --shot 1:", "quellbrook: cannot write '" },
        { "figures.json", "--benchmark --fps 5 --quiet --json ", "quellbrook: cannot write '" },
        { "run.log", "--headless --fps 5 --quiet --log ", "quellbrook: cannot write the log file '" },
        { "show.mkv", "--fps 25 --quiet --capture ", "quellbrook: cannot write '" },
        { "show.mp4", "--fps 25 --quiet --capture ", "quellbrook: cannot write '" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = full + "/" + c.name;
        if (!mounted) {
            ASSERT_EQ(0, symlink("/dev/full", target.c_str()));
        }
        const RunResult run = Start(dir, c.arguments + target);
        EXPECT_EQ(1, run.code) << run.err;
        EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
        EXPECT_EQ(0u, run.err.find(c.line + target + "'")) << run.err;
        // The capture gives up at once: no frame was encoded.
        EXPECT_EQ(std::string::npos, run.err.find(" frames")) << run.err;
        if (mounted) {
            EXPECT_EQ(std::vector<std::string>{ "filler" }, DirectoryEntries(full)) << "a file was left behind";
        } else {
            struct stat info {};
            EXPECT_TRUE(lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) << "the link was replaced";
            EXPECT_EQ(std::vector<std::string>{ c.name }, DirectoryEntries(full));
            std::remove(target.c_str());
        }
    }
    if (mounted)
        UnmountSmallFileSystem(full);
    EXPECT_EQ(0, std::system(("rm -rf '" + dir + "'").c_str()));
}

}  // namespace
