// The lines written at start: missing data named with the directory searched,
// no sound device tried by a headless run, a line for a QB_PIXEL_FORMAT that
// cannot be used, the MP3 decoder this program really uses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/demo.h"
#include "app/music.h"
#include "app/startup.h"
#include "core/frame.h"
#include "core/log.h"
#include "platform/audio.h"
#include "platform/platform.h"
#include "platform/runtime.h"

namespace {

// The log is a buffer with a length, so the text is taken by length rather than up to a
// terminator.
std::string LogText() { return std::string(logState.logText, logState.logLength); }

// Each test runs in an empty directory of its own, named by process id, with a fresh log kept off
// stderr and the default settings. TearDown undoes the headless flag and QB_PIXEL_FORMAT that
// tests set.
struct StartLog : ::testing::Test {
    std::filesystem::path old, dir;
    void SetUp() override
    {
        InitLog();
        logState.mirrorToStderr = 0;
        old = std::filesystem::current_path();
        dir = std::filesystem::temp_directory_path() / ("qb_startlog_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        ApplyDefaultSettings();
    }
    void TearDown() override
    {
        // Leaves the directory before removing it, so the process is not left in a deleted working
        // directory.
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
        platformOptions.headless = 0;
        unsetenv("QB_PIXEL_FORMAT");
    }
};

TEST_F(StartLog, MissingFilesAreNamedInOneLineWithTheDirectory)
{
    // An empty main.mp3 is enough to be left out of the expected line, while demo.zip, intro.mp3
    // and the end.mp3 directory are named in that order.
    FILE* f = fopen("main.mp3", "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    std::filesystem::create_directory("end.mp3");     // there, but not a file
    LogMissingData();
    const std::string log = LogText();
    EXPECT_EQ(log, "Missing or unreadable data in " + dir.string() +
                       ": demo.zip (No such file or directory), intro.mp3 (No such file or directory), "
                       "end.mp3 (a directory, not a file)\r\n");
    // Everything there: not a word.
    for (const char* name : {"demo.zip", "intro.mp3"}) {
        FILE* made = fopen(name, "wb");
        ASSERT_NE(made, nullptr);
        fclose(made);
    }
    std::filesystem::remove("end.mp3");
    f = fopen("end.mp3", "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    // Clears the log so the check below sees only the second call's output.
    InitLog();
    LogMissingData();
    EXPECT_EQ(LogText(), "");
}

TEST_F(StartLog, HeadlessMusicNeverTriesASoundDevice)
{
    AudioDisableDevice(1);
    platformOptions.headless = 1;
    InitMusic();
    StopMusic();
    const std::string log = LogText();
    // A headless run must not report a failed sound device or name BASS, yet it still logs
    // libmpg123 as its MP3 decoder.
    EXPECT_EQ(log.find("Can't initialize sound device"), std::string::npos) << log;
    EXPECT_EQ(log.find("BASS"), std::string::npos) << log;
    EXPECT_NE(log.find("MP3 decoder libmpg123"), std::string::npos) << log;
}

TEST(PixelFormatChoice, UnusableValuesGiveASentence)
{
    struct Case { const char* value; int bits; int usable; const char* says; };
    // An empty says matches any text, so those cases check only the returned usability. "07" is
    // refused although "7" is accepted.
    const Case cases[] = {
        {nullptr, 32, 1, ""},
        {"7", 32, 1, ""},
        {"0", 16, 1, ""},
        {"9", 32, 0, "QB_PIXEL_FORMAT=9 is not a layout number 0 to 7"},
        {"rgb", 16, 0, "QB_PIXEL_FORMAT=rgb is not a layout number 0 to 7"},
        {"07", 16, 0, "not a layout number"},
        {"4", 16, 0, "QB_PIXEL_FORMAT=4 is a 24-bit layout, the screen has 16 bits"},
        {"1", 0, 0, "for full screen only"},
    };
    for (const Case& c : cases) {
        if (c.value) setenv("QB_PIXEL_FORMAT", c.value, 1);
        else unsetenv("QB_PIXEL_FORMAT");
        // Starts empty, so a call that writes nothing leaves an empty sentence.
        char text[256] = "";
        EXPECT_EQ(PlatformCheckPixelFormatChoice(c.bits, text, sizeof text), c.usable) << (c.value ? c.value : "unset");
        EXPECT_NE(std::string(text).find(c.says), std::string::npos) << text;
    }
    // This test is outside the fixture, so it clears the variable itself in place of TearDown.
    unsetenv("QB_PIXEL_FORMAT");
}

}  // namespace
