/*
 * Tests the logger through the shared logState: InitLog empties the stored text, LogPrintf and
 * LogProblem append formatted messages, and logState.logText with logState.logLength holds the
 * result. Each stored line end becomes "\r\n", while standard error gets plain "\n". The stored
 * text is cut at fixed sizes and never overflows. mirrorToStderr and verbose decide what also
 * reaches standard error. Every test starts from an empty text with mirroring off, and TearDown
 * turns mirroring back on.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/log.h"

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Mirroring is switched off before InitLog, so the test's messages stay off standard error
        // unless a case turns it on.
        logState.mirrorToStderr = 0;
        InitLog();
    }
    void TearDown() override { logState.mirrorToStderr = 1; }
    // Built from logText and logLength together rather than from the terminator, so a wrong length
    // shows up as a mismatch; MessagesContinueTheLineAndFormat also checks that the two agree.
    std::string Text() const { return std::string(logState.logText, logState.logLength); }
};

TEST_F(LogTest, LineEndRule)
{
    struct Case { const char* message; const char* stored; };
    // Every "\n" becomes "\r\n", including a leading one and two in a row ("a\n\nb" gains two
    // carriage returns); text without a line end and the empty message are stored unchanged.
    const Case cases[] = {
        { "one\ntwo\n", "one\r\ntwo\r\n" },
        { "Initializing BLOB engine...", "Initializing BLOB engine..." },
        { "\n", "\r\n" },
        { "\nMaking MATERIALS:", "\r\nMaking MATERIALS:" },
        { "", "" },
        { "a\n\nb", "a\r\n\r\nb" },
    };
    for (const Case& c : cases) {
        // Restarting the log for each case makes each comparison cover only that case's message.
        InitLog();
        // The message is passed through "%s" so that its characters are never read as format
        // directives.
        LogPrintf("%s", c.message);
        EXPECT_EQ(c.stored, Text()) << "message '" << c.message << "'";
    }
}

TEST_F(LogTest, MessagesContinueTheLineAndFormat)
{
    // Messages join with no separator, so "done\n" finishes the "Loading JPG" line that the first
    // call left open.
    LogPrintf("Loading JPG: <%s> %dKb...", "maps/a.jpg", 12);
    LogPrintf("done\n");
    LogPrintf("Cannot load file %s\n", "end.mp3");
    EXPECT_EQ("Loading JPG: <maps/a.jpg> 12Kb...done\r\nCannot load file end.mp3\r\n", Text());
    EXPECT_EQ(Text().size(), strlen(logState.logText));
}

TEST_F(LogTest, LongMessageIsCutAt4095Characters)
{
    // Ten thousand characters are far more than one message holds; the formatted message keeps
    // logMessageSize - 1 of them, which leaves room for a terminator.
    const std::string longText(10000, 'x');
    LogPrintf("%s", longText.c_str());
    EXPECT_EQ(logMessageSize - 1, logState.logLength);
}

TEST_F(LogTest, FullTextNeverOverflows)
{
    // Each line stores 1002 characters (1000 plus "\r\n"), and 200 of them are meant to overfill
    // the text; the length then stops at logTextSize - 1, with a zero in the last slot.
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
    // If the cut fell between "\r" and "\n", the text would end in a lone carriage return; this
    // scan rejects any "\r" not followed by "\n".
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\r') {
            ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "at " << i;
        }
    }
}

// Standard error gets the warnings and errors only, each with the start of
// the line it ends; --verbose gives it everything, --quiet nothing. The log
// text and the log file keep every message either way.
TEST_F(LogTest, StandardErrorGetsProblemsUnlessVerbose)
{
    // mirror and verbose are set per case; stderrText uses plain "\n", while the stored text in
    // everything uses "\r\n".
    struct Case { int mirror, verbose; const char* stderrText; };
    const Case cases[] = {
        {1, 0, "Loading JPG: <maps/a.jpg> 12Kb...Can't read jpeg file\n\nBLOB engine: out of memory\n"
               "Cannot load file end.mp3\n"},
        {1, 1, "Loading JPG: <maps/a.jpg> 12Kb...Can't read jpeg file\nLoading JPG: <maps/b.jpg> 3Kb...Done.\n"
               "Initializing BLOB engine...\nBLOB engine: out of memory\nCannot load file end.mp3\nFrame 500 x 300\n"},
        {0, 0, ""},
        {0, 1, ""},
    };
    // The stored text is the same in all four cases, because mirroring and verbosity change only
    // standard error.
    const char* const everything = "Loading JPG: <maps/a.jpg> 12Kb...Can't read jpeg file\r\n"
                                   "Loading JPG: <maps/b.jpg> 3Kb...Done.\r\n"
                                   "Initializing BLOB engine...\r\nBLOB engine: out of memory\r\n"
                                   "Cannot load file end.mp3\r\nFrame 500 x 300\r\n";
    for (const Case& c : cases) {
        InitLog();
        logState.mirrorToStderr = c.mirror;
        logState.verbose = c.verbose;
        // mkstemp replaces the X characters with a unique name and opens the file, so cases never
        // share a capture file.
        char path[] = "/tmp/qb_log_stderr_XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        // Flushing before the swap keeps earlier buffered output out of the capture file. Flushing
        // again before restoring pushes the test's own output into it.
        fflush(stderr);
        const int saved = dup(2);
        // Descriptor 2 now refers to the temporary file; saved holds the real standard error so it
        // can be restored afterwards.
        dup2(fd, 2);
        LogPrintf("Loading JPG: <%s> %dKb...", "maps/a.jpg", 12);
        LogProblem("Can't read jpeg file\n");
        LogPrintf("Loading JPG: <%s> %dKb...", "maps/b.jpg", 3);
        LogPrintf("Done.\n");
        LogPrintf("Initializing BLOB engine...");
        LogProblem("\nBLOB engine: out of memory\n");
        LogProblem("Cannot load file %s\n", "end.mp3");
        LogPrintf("Frame %d x %d\n", 500, 300);
        fflush(stderr);
        dup2(saved, 2);
        close(saved);
        char text[1024] = {};
        // fd and descriptor 2 share one file offset, which already sits at the end, so pread reads
        // from offset 0 without moving it. The buffer keeps one byte spare for the terminator.
        const ssize_t got = pread(fd, text, sizeof text - 1, 0);
        close(fd);
        unlink(path);
        // A failed or empty read compares as the empty string.
        EXPECT_EQ(c.stderrText, std::string(text, got > 0 ? (size_t)got : 0)) << c.mirror << c.verbose;
        EXPECT_EQ(everything, Text());
    }
    // TearDown restores only mirroring, so verbose is reset here.
    logState.verbose = 0;
}

}  // namespace
