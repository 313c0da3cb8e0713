#include <gtest/gtest.h>

#include <string>

#include "core/log.h"

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        logState.mirrorToStderr = 0;
        InitLog();
    }
    void TearDown() override { logState.mirrorToStderr = 1; }
    std::string Text() const { return std::string(logState.logText, logState.logLength); }
};

TEST_F(LogTest, LineEndRule)
{
    struct Case { const char* message; const char* stored; };
    const Case cases[] = {
        { "one\ntwo\n", "one\r\ntwo\r\n" },
        { "Initializing BLOB engine...", "Initializing BLOB engine..." },
        { "\n", "\r\n" },
        { "\nMaking MATERIALS:", "\r\nMaking MATERIALS:" },
        { "", "" },
        { "a\n\nb", "a\r\n\r\nb" },
    };
    for (const Case& c : cases) {
        InitLog();
        LogPrintf("%s", c.message);
        EXPECT_EQ(c.stored, Text()) << "message '" << c.message << "'";
    }
}

TEST_F(LogTest, MessagesContinueTheLineAndFormat)
{
    LogPrintf("Loading JPG: <%s> %dKb...", "maps/a.jpg", 12);
    LogPrintf("done\n");
    LogPrintf("Cannot load file %s\n", "end.mp3");
    EXPECT_EQ("Loading JPG: <maps/a.jpg> 12Kb...done\r\nCannot load file end.mp3\r\n", Text());
    EXPECT_EQ(Text().size(), strlen(logState.logText));
}

TEST_F(LogTest, LongMessageIsCutAt4095Characters)
{
    const std::string longText(10000, 'x');
    LogPrintf("%s", longText.c_str());
    EXPECT_EQ(logMessageSize - 1, logState.logLength);
}

TEST_F(LogTest, FullTextNeverOverflows)
{
    const std::string line(1000, 'y');
    for (int i = 0; i < 200; i++)
        LogPrintf("%s\n", line.c_str());
    EXPECT_EQ(logTextSize - 1, logState.logLength);
    EXPECT_EQ(0, logState.logText[logTextSize - 1]);
    EXPECT_EQ(logTextSize - 1, strlen(logState.logText));
    // Still accepted (dropped) once full.
    LogPrintf("more\n");
    EXPECT_EQ(logTextSize - 1, logState.logLength);
    // A line end is never split into its carriage return alone.
    const std::string text = Text();
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\r') {
            ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "at " << i;
        }
    }
}

}  // namespace
