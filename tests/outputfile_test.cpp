// Output files that appear under their name only when complete.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/outputfile.h"
#include "tests/fullfs_fixture.h"
#include "tests/program_fixture.h"

namespace {

class OutputFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qb_output_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    void Put(const std::string& name, const std::string& text)
    {
        FILE* f = fopen((dir + "/" + name).c_str(), "wb");
        ASSERT_NE(nullptr, f);
        fputs(text.c_str(), f);
        fclose(f);
    }
    std::string dir;
};

// Until it is closed the file is only beside its name; a write that went
// wrong leaves the file that was there before as it was, and nothing else.
TEST_F(OutputFiles, AppearOnlyWhenCompleteAndNeverSpoilTheOldOne)
{
    Put("a.txt", "old");
    for (const int written : { 0, 1 }) {
        SCOPED_TRACE(written ? "complete" : "failed");
        OutputFile output;
        FILE* f = OutputFileOpen(&output, (dir + "/a.txt").c_str());
        ASSERT_NE(nullptr, f);
        fputs("new", f);
        fflush(f);
        EXPECT_EQ("old", ReadText(dir + "/a.txt"));
        const std::vector<std::string> during = DirectoryEntries(dir);
        ASSERT_EQ(2u, during.size());
        EXPECT_EQ(0u, during[0].find(".a.txt.")) << during[0];
        EXPECT_EQ(written, OutputFileClose(&output, f, written));
        EXPECT_EQ(written ? "new" : "old", ReadText(dir + "/a.txt"));
        EXPECT_EQ(std::vector<std::string>{ "a.txt" }, DirectoryEntries(dir));
    }
}

// A link to a file stays a link: the file it names gets the new text.
TEST_F(OutputFiles, LinkToAFileKeepsTheLink)
{
    ASSERT_EQ(0, mkdir((dir + "/real").c_str(), 0755));
    Put("real/b.txt", "old");
    ASSERT_EQ(0, symlink((dir + "/real/b.txt").c_str(), (dir + "/link.txt").c_str()));
    OutputFile output;
    FILE* f = OutputFileOpen(&output, (dir + "/link.txt").c_str());
    ASSERT_NE(nullptr, f);
    fputs("new", f);
    EXPECT_EQ(1, OutputFileClose(&output, f));
    struct stat info {};
    ASSERT_EQ(0, lstat((dir + "/link.txt").c_str(), &info));
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ("new", ReadText(dir + "/real/b.txt"));
    EXPECT_EQ(std::vector<std::string>{ "b.txt" }, DirectoryEntries(dir + "/real"));
}

// A hurried exit removes what is unfinished but keeps, and names, what was
// begun to be kept; a file already ended is no longer listed.
TEST_F(OutputFiles, AbandonRemovesOrNamesTheUnfinished)
{
    OutputFile shot, capture, done;
    ASSERT_NE(nullptr, OutputFileBegin(&shot, (dir + "/s.png").c_str()));
    ASSERT_NE(nullptr, OutputFileBegin(&capture, (dir + "/c.mkv").c_str(), 1));
    ASSERT_NE(nullptr, OutputFileBegin(&done, (dir + "/d.json").c_str()));
    ASSERT_EQ(1, OutputFileEnd(&done, 1));
    const std::string kept = capture.temporary;
    char line[9000] = "stopped";
    OutputFileAbandonAll(line, sizeof line);
    EXPECT_EQ("stopped; '" + dir + "/c.mkv' is incomplete, kept as '" + kept + "'", std::string(line));
    EXPECT_EQ((std::vector<std::string>{ kept.substr(dir.size() + 1), "d.json" }), DirectoryEntries(dir));
    OutputFileEnd(&capture, 0);
    OutputFileEnd(&shot, 0);
}

}  // namespace
