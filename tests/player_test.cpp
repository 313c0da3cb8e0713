// The program with the generated show: a frame reached with --start is the
// frame a run from the beginning shows at the same show time, in every part;
// --loop plays round after round without growing.
#include <gtest/gtest.h>

#include "tests/program_fixture.h"
#include "tools/lib/timeline.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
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

// Seeks with --start to each place (--fps 5 and `options`), then one run from
// the start with a shot at each show time arrived at: every frame sought is
// the frame of the whole run. The times arrived at go to *arrived.
void ExpectSeeksMatchAPlay(const std::string& options, const std::vector<std::string>& places,
                           std::vector<double>* arrived)
{
    const std::string dir = Show().dir;
    const int count = (int)places.size();
    arrived->assign(count, 0.0);
    std::string playShots;
    for (int i = 0; i < count; i++) {
        const std::string log = Args({dir, "/seek", std::to_string(i), ".log"});
        ASSERT_EQ(0, Play(Args({"--fps 5 ", options, " --start ", places[i], " --shot 0:'", dir, "/seek",
                                std::to_string(i), ".png' --log '", log, "'"})))
            << places[i];
        // "Seek: <part> at <seconds> s of show time"
        const std::string text = ReadText(log);
        const size_t at = text.find("Seek: ");
        ASSERT_NE(std::string::npos, at) << places[i];
        const size_t number = text.find(" at ", at);
        (*arrived)[i] = std::strtod(text.c_str() + number + 4, nullptr);
        char shot[64];
        snprintf(shot, sizeof shot, "%.3f", (*arrived)[i]);
        playShots += Args({" --shot ", shot, ":'", dir, "/play", std::to_string(i), ".png'"});
    }
    ASSERT_EQ(0, Play(Args({"--fps 5 ", options, playShots})));
    for (int i = 0; i < count; i++) {
        const std::string seek = ReadText(Args({dir, "/seek", std::to_string(i), ".png"}));
        const std::string play = ReadText(Args({dir, "/play", std::to_string(i), ".png"}));
        ASSERT_FALSE(play.empty()) << places[i];
        EXPECT_TRUE(seek == play) << options << " --start " << places[i] << " (at " << (*arrived)[i]
                                  << " s) differs from the frame of a whole run";
    }
}

}  // namespace

TEST(Seek, ArrivesAtTheFrameAPlayShowsAtThatTime)
{
    ASSERT_FALSE(Show().dir.empty()) << "the show could not be generated";
    const std::string dir = Show().dir;
    // Every part, its start and a place inside it; plain show times too. In
    // the zoomer: the blurred first seconds, pictures alone, the clouds
    // crossfaded in, the sky box, and the second blurred stretch.
    const std::vector<std::string> places = {"zoomer:20", "01", "01:6.2", "02:3", "03", "03:9.4", "credits:5", "33.4",
                                             "130", "zoomer:2.4", "zoomer:46", "zoomer:58.6", "zoomer:40",
                                             "zoomer:33"};
    const int count = (int)places.size();
    std::vector<double> arrived;
    ExpectSeeksMatchAPlay("", places, &arrived);
    if (HasFailure())
        return;
    // A plain show time lands on that time; a part on its first frame plus
    // the seconds (--fps 5: a frame late is 0.2 s more).
    using namespace timeline;
    const double fps = framesPerSecond;
    const double part01 = zoomerFrames / fps, part02 = part01 + scene01Frames / fps,
                 part03 = part02 + scene02Frames / fps, credits = part03 + scene03Frames / fps;
    const double expected[] = {20.0, part01, part01 + 6.2, part02 + 3.0, part03, part03 + 9.4, credits + 5.0, 33.4,
                               130.0, 2.4, 46.0, 58.6, 40.0, 33.0};
    for (int i = 0; i < count; i++)
        EXPECT_NEAR(expected[i], arrived[i], 1e-6) << places[i];
    // With --start on both sides: later shots of a started run match too.
    ASSERT_EQ(0, Play(Args({"--fps 5 --start 120 --shot 130:'", dir, "/late.png'"})));
    EXPECT_TRUE(ReadText(dir + "/late.png") == ReadText(dir + "/play8.png"));
}

TEST(Seek, ArrivesAtTheFrameAPlayShowsAtOtherSizes)
{
    ASSERT_FALSE(Show().dir.empty()) << "the show could not be generated";
    // A frame wider than the pictures' 5:3 (sides their pictures may leave)
    // and a narrow one; in the zoomer the blurred stretches, pictures alone,
    // the clouds, the sky box, and the next part.
    const std::vector<std::string> places = {"zoomer:2.4", "zoomer:20", "zoomer:33", "zoomer:46", "zoomer:58.6",
                                             "zoomer:62", "01:1"};
    std::vector<double> arrived;
    for (const char* size : {"--resolution 960x400", "--resolution 640x480"})
        ExpectSeeksMatchAPlay(size, places, &arrived);
}

TEST(Seek, PlacesPastTheEndOfTheShowOrOfTheirPartAreRefused)
{
    ASSERT_FALSE(Show().dir.empty()) << "the show could not be generated";
    const std::string dir = Show().dir;
    // The generated show: zoomer 64 s, scene01 48 s, scene02 and scene03 40 s,
    // credits 27 s, 219 s in all; at --fps 5 a frame every 0.2 s.
    struct Case {
        const char* place;
        int code;
    };
    const Case cases[] = {
        {"500", 2}, {"219", 2}, {"218.8", 0}, {"credits:99", 2}, {"credits:27", 2}, {"credits:26.8", 0},
        {"01:999", 2}, {"01:48", 2}, {"01:47.8", 0}, {"zoomer:64", 2}, {"03:39.8", 0}, {"04", 0}, {"6:1", 2},
    };
    for (const Case& c : cases) {
        const std::string errors = dir + "/errors.txt";
        const std::string command = Args({"'", BinaryDir(), "/quellbrook' --headless --quiet --fps 5 --data '", dir,
                                          "' --start ", c.place, " --shot 0:'", dir, "/start.png' > /dev/null 2> '",
                                          errors, "'"});
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.place;
        EXPECT_EQ(c.code, WEXITSTATUS(status)) << c.place;
        const std::string text = ReadText(errors);
        if (c.code == 0) {
            EXPECT_EQ("", text) << c.place;
        } else {
            // One line, the program's own.
            EXPECT_EQ(0u, text.find("quellbrook: ")) << c.place << ": " << text;
            EXPECT_EQ(text.size() - 1, text.find('\n')) << c.place << ": " << text;
        }
    }
}

TEST(Shots, AHeadlessRunForItsShotsEndsAfterTheLast)
{
    ASSERT_FALSE(Show().dir.empty()) << "the show could not be generated";
    const std::string dir = Show().dir;
    // The log names each music file as its part begins: a run that ended
    // after its shot at 2 s never reached the 3D scenes' music.
    ASSERT_EQ(0, Play(Args({"--shot 2:'", dir, "/early.png' --log '", dir, "/early.log'"})));
    const std::string log = ReadText(dir + "/early.log");
    EXPECT_NE(std::string::npos, log.find("Saved ")) << log;
    EXPECT_NE(std::string::npos, log.find("intro.mp3"));
    EXPECT_EQ(std::string::npos, log.find("main.mp3"));
    // The benchmark plays on to the end.
    ASSERT_EQ(0, Play(Args({"--benchmark --fps 1 --shot 2:'", dir, "/bench.png' --log '", dir, "/bench.log'"})));
    EXPECT_NE(std::string::npos, ReadText(dir + "/bench.log").find("end.mp3"));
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
    ASSERT_EQ(0, Play(Args({"--fps 1 --loop --rounds 6 --start credits:20 --log '", log, "'"})));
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
