// The program with the generated show: a frame reached with --start is the
// frame a run from the beginning shows at the same show time, in every part;
// --loop plays round after round without growing.
#include <gtest/gtest.h>

#include "tests/program_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Args(std::initializer_list<std::string> pieces)
{
    std::string all;
    for (const std::string& piece : pieces)
        all += piece;
    return all;
}

struct ShowDir {
    std::string dir;
    ShowDir()
    {
        char pattern[] = "/tmp/qb_player_XXXXXX";
        if (!mkdtemp(pattern))
            return;
        dir = pattern;
        const std::string make =
            Args({"'", BinaryDir(), "/quellbrook-make-data' --quick '", dir, "' > '", dir, "/make.txt' 2>&1"});
        if (std::system(make.c_str()) != 0)
            dir.clear();
    }
    ~ShowDir()
    {
        if (!dir.empty())
            std::system(("rm -rf '" + dir + "'").c_str());
    }
};

ShowDir& Show()
{
    static ShowDir show;
    return show;
}

int Play(const std::string& arguments)
{
    const std::string command =
        Args({"'", BinaryDir(), "/quellbrook' --headless --quiet --data '", Show().dir, "' ", arguments, " > /dev/null 2>&1"});
    return std::system(command.c_str());
}

}  // namespace

TEST(Seek, ArrivesAtTheFrameAPlayShowsAtThatTime)
{
    ASSERT_FALSE(Show().dir.empty()) << "the show could not be generated";
    const std::string dir = Show().dir;
    // Every part, its start and a place inside it; plain show times too.
    const char* const places[] = {"zoomer:20", "01", "01:6.2", "02:3", "03", "03:9.4", "credits:5", "33.4", "130"};
    const int count = (int)(sizeof places / sizeof places[0]);
    std::vector<double> arrived(count);
    std::string playShots;
    for (int i = 0; i < count; i++) {
        const std::string log = Args({dir, "/seek", std::to_string(i), ".log"});
        ASSERT_EQ(0, Play(Args({"--fps 5 --start ", places[i], " --shot 0:'", dir, "/seek", std::to_string(i), ".png' --log '", log, "'"})))
            << places[i];
        // "Seek: <part> at <seconds> s of show time"
        const std::string text = ReadText(log);
        const size_t at = text.find("Seek: ");
        ASSERT_NE(std::string::npos, at) << places[i];
        const size_t number = text.find(" at ", at);
        arrived[i] = std::strtod(text.c_str() + number + 4, nullptr);
        char shot[64];
        snprintf(shot, sizeof shot, "%.3f", arrived[i]);
        playShots += Args({" --shot ", shot, ":'", dir, "/play", std::to_string(i), ".png'"});
    }
    ASSERT_EQ(0, Play(Args({"--fps 5", playShots})));
    for (int i = 0; i < count; i++) {
        const std::string seek = ReadText(Args({dir, "/seek", std::to_string(i), ".png"}));
        const std::string play = ReadText(Args({dir, "/play", std::to_string(i), ".png"}));
        ASSERT_FALSE(play.empty()) << places[i];
        EXPECT_TRUE(seek == play) << "--start " << places[i] << " (at " << arrived[i]
                                  << " s) differs from the frame of a whole run";
    }
    // A plain show time lands on that time; a part at its first frame.
    EXPECT_NEAR(33.4, arrived[7], 1e-9);
    EXPECT_NEAR(130.0, arrived[8], 1e-9);
    // With --start on both sides: later shots of a started run match too.
    ASSERT_EQ(0, Play(Args({"--fps 5 --start 120 --shot 130:'", dir, "/late.png'"})));
    EXPECT_TRUE(ReadText(dir + "/late.png") == ReadText(dir + "/play8.png"));
}

TEST(Loop, RoundAfterRoundWithoutGrowing)
{
    ASSERT_FALSE(Show().dir.empty()) << "the show could not be generated";
    const std::string log = Show().dir + "/loop.log";
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer holds freed memory back for a while; without that holding
    // area the resident size shows what the program itself keeps.
    const char* asan = getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":quarantine_size_mb=0").c_str(), 1);
#endif
    ASSERT_EQ(0, Play(Args({"--fps 1 --rounds 6 --start credits:20 --log '", log, "'"})));
    std::istringstream text(ReadText(log));
    std::vector<long> resident;
    for (std::string line; std::getline(text, line);) {
        const size_t at = line.find("resident memory ");
        if (at != std::string::npos)
            resident.push_back(std::strtol(line.c_str() + at + 16, nullptr, 10));
    }
    ASSERT_EQ(5u, resident.size()) << "rounds 2 to 6 each begin with a line";
    // Rounds after the first settle: no more than 1 MiB more at the last than at the second.
    EXPECT_LE(resident[4], resident[1] + 1024);
}
