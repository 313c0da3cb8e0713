// The two tools' command lines: --help and --version answer and write
// nothing, an unknown option is refused with 2 before anything is made.
#include <gtest/gtest.h>

#include "tests/program_fixture.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Result {
    int code;
    std::string out, err;
    bool wroteSomething;
};

class ToolOptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qb_toolopts_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    Result Run(const char* tool, const std::string& arguments)
    {
        const std::string command = "cd '" + dir + "' && mkdir run && cd run && '" + BuiltProgram(tool) + "' " + arguments +
                                    " >../out.txt 2>../err.txt";
        const int status = std::system(command.c_str());
        // Anything left in the run directory was made by the tool.
        const int leftovers = std::system(("test -z \"$(ls -A '" + dir + "/run')\"").c_str());
        const Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(dir + "/out.txt"),
                       ReadText(dir + "/err.txt"), leftovers != 0};
        std::system(("rm -rf '" + dir + "/run'").c_str());
        return r;
    }
    std::string dir;
};

TEST_F(ToolOptions, HelpAndVersionAnswerAndWriteNothing)
{
    for (const char* tool : {"quellbrook-make-data", "quellbrook-scn"}) {
        const Result help = Run(tool, "--help");
        EXPECT_EQ(0, help.code) << tool;
        EXPECT_EQ(0u, help.out.find("usage: ")) << tool << ": " << help.out;
        EXPECT_FALSE(help.wroteSomething) << tool;
        const Result version = Run(tool, "--version");
        EXPECT_EQ(0, version.code) << tool;
        EXPECT_EQ(0u, version.out.find(std::string(tool) + " ")) << version.out;
        EXPECT_FALSE(version.wroteSomething) << tool;
    }
    EXPECT_NE(std::string::npos, Run("quellbrook-make-data", "--help").out.find("--timing"));
}

TEST_F(ToolOptions, UnknownOptionsAreRefusedWithTwo)
{
    const struct { const char* tool; const char* arguments; } cases[] = {
        {"quellbrook-make-data", "--hepl"},
        {"quellbrook-make-data", "--quick --bogus out"},
        {"quellbrook-make-data", "-x out"},
        {"quellbrook-make-data", "one two"},
        {"quellbrook-make-data", "--timing out"},
        {"quellbrook-make-data", ""},
        {"quellbrook-scn", "info --all demo.zip"},
        {"quellbrook-scn", "--hepl"},
        {"quellbrook-scn", "dump --short a.scn"},
        {"quellbrook-scn", "list demo.zip"},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.tool, c.arguments);
        EXPECT_EQ(2, r.code) << c.tool << " " << c.arguments;
        EXPECT_FALSE(r.err.empty()) << c.tool << " " << c.arguments;
        EXPECT_FALSE(r.wroteSomething) << c.tool << " " << c.arguments;
    }
}

}  // namespace
