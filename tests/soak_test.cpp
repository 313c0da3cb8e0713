// --benchmark --repeat N: every run of the show in one process draws the
// same frames as the first, and the process holds no more files after a run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "scene/scnwrite.h"
#include "tests/pipe_scn.h"
#include "tests/zip_fixture.h"
#include "tests/program_fixture.h"

namespace {

// Runs the built program inside dir through the shell, with no display and the dummy audio driver,
// so a run needs no window or sound device. Standard output and error go to out.txt and err.txt in
// dir and are joined, output first, into *out. The result is the exit code, or -1 when the process
// did not exit normally.
int Start(const std::string& dir, const std::string& arguments, std::string* out)
{
    const std::string binary = BuiltProgram();
    const std::string command = "cd '" + dir + "' && env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy '" +
                                binary + "' " + arguments + " >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    *out = ReadText(dir + "/out.txt") + ReadText(dir + "/err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One parsed run line: its frame count, its 16-digit hex frame hash and the open files reported
// after it.
struct RunLine {
    int frames;
    std::string hash;
    int files;
};

// Only lines that fill all six fields count; any other output is skipped. Runs must be numbered 1,
// 2, 3 in the order they appear.
std::vector<RunLine> RunLines(const std::string& out)
{
    std::vector<RunLine> lines;
    std::istringstream text(out);
    std::string line;
    while (std::getline(text, line)) {
        int run = 0, frames = 0, files = 0;
        double seconds = 0, resident = 0;
        // Sixteen hex digits and a terminator; the %16 width keeps sscanf inside the buffer.
        char hash[17] = {};
        if (sscanf(line.c_str(), "run %d: %d frames, %lf s, frame hash %16[0-9a-f], resident %lf MiB, open files %d",
                   &run, &frames, &seconds, hash, &resident, &files) != 6)
            continue;
        EXPECT_EQ((int)lines.size() + 1, run) << out;
        EXPECT_EQ(16u, strlen(hash)) << line;
        lines.push_back({ frames, hash, files });
    }
    return lines;
}

TEST(Soak, RepeatedRunsDrawTheFirstRunsFrames)
{
    char pattern[] = "/tmp/qb_soak_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string dir = pattern;
    // Every part has a scene: the zoomer, its clouds and the three scenes run
    // with all their per-run state.
    std::string error;
    const std::vector<uint8_t> scene = WriteSCN(PipelineTestScene(), &error);
    ASSERT_FALSE(scene.empty()) << error;
    ASSERT_TRUE(WriteZip(dir + "/demo.zip", { { "data/zoomer.scn", scene }, { "data/01.scn", scene },
                                              { "data/02.scn", scene }, { "data/03.scn", scene } }));
    std::string out;
    // A single run in a fresh process gives the frames and hash that every repeated run must
    // match.
    ASSERT_EQ(0, Start(dir, "--benchmark --fps 4 --quiet --repeat 1", &out)) << out;
    const std::vector<RunLine> fresh = RunLines(out);
    ASSERT_EQ(1u, fresh.size()) << out;
    ASSERT_EQ(0, Start(dir, "--benchmark --fps 4 --quiet --repeat 3", &out)) << out;
    const std::vector<RunLine> runs = RunLines(out);
    ASSERT_EQ(3u, runs.size()) << out;
    for (const RunLine& run : runs) {
        EXPECT_EQ(fresh[0].frames, run.frames);
        EXPECT_EQ(fresh[0].hash, run.hash) << "a run differs from a fresh process's\n" << out;
        // Files are compared with the first run of the same process: a count that grows from run
        // to run means something was left open.
        EXPECT_EQ(runs[0].files, run.files) << "files left open\n" << out;
    }
    // The figures table follows, as for a single run.
    EXPECT_NE(std::string::npos, out.find("credits")) << out;
    EXPECT_EQ(0, std::system(("rm -rf '" + dir + "'").c_str()));
}

TEST(Soak, RepeatNeedsTheBenchmark)
{
    std::string out;
    // Exit code 2 is the refusal. out.txt and err.txt are still written into /tmp.
    EXPECT_EQ(2, Start("/tmp", "--headless --repeat 2", &out));
    EXPECT_NE(std::string::npos, out.find("--repeat needs --benchmark")) << out;
    EXPECT_EQ(2, Start("/tmp", "--benchmark --repeat 0", &out));
}

}  // namespace
