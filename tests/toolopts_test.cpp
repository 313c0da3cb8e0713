// The two tools' command lines: --help and --version answer and write
// nothing, an unknown option is refused with 2 before anything is made.
#include <gtest/gtest.h>

#include "tests/program_fixture.h"
#include "tests/zip_fixture.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Outcome of one tool run. The code is the exit status, or -1 when the process did not exit
// normally, which matches no expected code. wroteSomething is true when the run directory was not
// empty afterwards.
struct Result {
    int code;
    std::string out, err;
    bool wroteSomething;
};

// Each test gets a fresh directory under /tmp. Every Run starts the tool in a new, empty
// subdirectory "run" so that anything the tool creates can be seen. Captured output goes one level
// up, outside that subdirectory.
class ToolOptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array.
        // On failure the test stops before dir is used.
        char pattern[] = "/tmp/qb_toolopts_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    // The arguments are pasted into the shell command unquoted, so they split on spaces. Files the
    // tests create beside run must be named "../name". Output lands in ../out.txt and ../err.txt
    // so those files never count as leftovers.
    Result Run(const char* tool, const std::string& arguments)
    {
        const std::string command = "cd '" + dir + "' && mkdir run && cd run && '" + BuiltProgram(tool) + "' " + arguments +
                                    " >../out.txt 2>../err.txt";
        const int status = std::system(command.c_str());
        // Anything left in the run directory was made by the tool.
        const int leftovers = std::system(("test -z \"$(ls -A '" + dir + "/run')\"").c_str());
        const Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(dir + "/out.txt"),
                       ReadText(dir + "/err.txt"), leftovers != 0};
        // run is removed after every call because the next Run's "mkdir run" would otherwise fail.
        // The && chain would then stop before the tool ever started.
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
        // find returning 0 means the text begins with "usage: ", not merely that it contains it.
        EXPECT_EQ(0u, help.out.find("usage: ")) << tool << ": " << help.out;
        EXPECT_FALSE(help.wroteSomething) << tool;
        const Result version = Run(tool, "--version");
        EXPECT_EQ(0, version.code) << tool;
        EXPECT_EQ(0u, version.out.find(std::string(tool) + " ")) << version.out;
        EXPECT_FALSE(version.wroteSomething) << tool;
    }
    // Only the generator's help text is required to mention --timing.
    EXPECT_NE(std::string::npos, Run("quellbrook-make-data", "--help").out.find("--timing"));
}

TEST_F(ToolOptions, UnknownOptionsAreRefusedWithTwo)
{
    // Every case must exit 2, print something on standard error and create nothing. This includes
    // the generator with no arguments at all. None of the named files exist, and a missing file
    // gives 1 elsewhere, so the 2 shows the refusal came from parsing alone.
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

// Every file that is not a scene is refused with 1; a scene, even an empty
// one, is dumped with 0.
TEST_F(ToolOptions, SceneDumpExitsOneForWhatIsNotAScene)
{
    const std::string header("SCN\0\x3D\x3D\0\0\x54\0\0\0", 12);    // magic, tag, first chunk at 84
    // Each file is written into dir and reached from run as "../name". short.scn is 4 bytes and
    // cut.scn is 32, both short of the first-chunk offset. empty-scene.scn is 12 + 72 = 84 bytes,
    // so it ends exactly where the first chunk would start and holds no chunks.
    const struct { const char* name; std::string bytes; int code; } cases[] = {
        {"text.scn", "hello\n", 1},
        {"empty.scn", "", 1},
        {"picture.jpg", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11) + std::string(200, '\0'), 1},
        {"archive.zip", std::string("PK\x03\x04", 4) + std::string(200, '\0'), 1},
        {"short.scn", std::string("SCN\0", 4), 1},                    // the magic, then nothing
        {"cut.scn", header + std::string(20, '\0'), 1},                // header cut short
        {"empty-scene.scn", header + std::string(72, '\0'), 0},
    };
    for (const auto& c : cases) {
        std::ofstream(dir + "/" + c.name, std::ios::binary) << c.bytes;
        const Result r = Run("quellbrook-scn", std::string("dump ../") + c.name);
        EXPECT_EQ(c.code, r.code) << c.name << "\n" << r.out << r.err;
        // "no problems" must appear exactly when the dump succeeds, so a refused file may never
        // print that verdict.
        EXPECT_EQ(c.code == 0, r.out.find("no problems") != std::string::npos) << c.name << "\n" << r.out;
        if (c.code) {
            EXPECT_FALSE(r.err.empty()) << c.name;
        }
    }
    // A file that does not exist is a failure to read (1), not a usage error (2).
    EXPECT_EQ(1, Run("quellbrook-scn", "dump ../missing.scn").code);
    EXPECT_NE(std::string::npos, Run("quellbrook-scn", "dump ../text.scn").err.find("not a scene file"));
}

// The scene tool's failures: one line each, in its own name and in words
// about the file, not the zip library's.
TEST_F(ToolOptions, SceneToolFailuresAreOneLineInItsName)
{
    // The archive has one member holding only the 4-byte magic. No case dumps that member; the
    // cases only open the archive or ask for data/02.scn, which is absent.
    ASSERT_TRUE(WriteZip(dir + "/a.zip", {{"data/01.scn", {'S', 'C', 'N', 0}}}));
    std::ofstream(dir + "/text.scn") << "hello\n";
    const struct { const char* arguments; const char* says; } cases[] = {
        {"dump ../missing.scn", "cannot read ../missing.scn (No such file or directory)"},
        {"dump ..", "cannot read .. (Is a directory)"},
        {"dump ../text.scn", "../text.scn is not a scene file"},
        {"info ../nothere.zip", "cannot open ../nothere.zip as a zip archive"},
        {"info ../text.scn", "cannot open ../text.scn as a zip archive"},
        {"dump ../nothere.zip:data/01.scn", "cannot open ../nothere.zip as a zip archive"},
        {"dump ../a.zip:data/02.scn", "../a.zip has no member data/02.scn"},
    };
    for (const auto& c : cases) {
        const Result r = Run("quellbrook-scn", c.arguments);
        EXPECT_EQ(1, r.code) << c.arguments;
        EXPECT_EQ(0u, r.err.find(std::string("quellbrook-scn: ") + c.says)) << c.arguments << "\n" << r.err;
        // The first newline must be the last character, so the message is exactly one line. An
        // empty err would make size() - 1 equal npos and pass here, but the check above already
        // rejects it.
        EXPECT_EQ(r.err.size() - 1, r.err.find('\n')) << c.arguments << ": one line\n" << r.err;
        EXPECT_EQ(std::string::npos, r.err.find("zipfile")) << r.err;
    }
}

// An output directory that cannot take the files is refused before any of
// the generator's steps begins (they would take a while first).
TEST_F(ToolOptions, MakeDataChecksItsOutputDirectoryFirst)
{
    // Each directory below is unusable in its own way: a regular file, a path beneath a regular
    // file, a directory already holding a directory named demo.zip, one holding main.mp3.part as a
    // directory, and a path under /proc.
    std::ofstream(dir + "/plain-file") << "x";
    ASSERT_EQ(0, mkdir((dir + "/taken").c_str(), 0755));
    ASSERT_EQ(0, mkdir((dir + "/taken/demo.zip").c_str(), 0755));
    ASSERT_EQ(0, mkdir((dir + "/taken-part").c_str(), 0755));
    ASSERT_EQ(0, mkdir((dir + "/taken-part/main.mp3.part").c_str(), 0755));
    for (const char* outDir : {"../plain-file", "../plain-file/show", "../taken", "../taken-part", "/proc/qb-show"}) {
        const Result r = Run("quellbrook-make-data", std::string("--quick ") + outDir);
        EXPECT_EQ(1, r.code) << outDir << "\n" << r.err;
        // "[1/" would open the generator's first step line. Its absence shows the refusal came
        // before any step.
        EXPECT_EQ(std::string::npos, r.err.find("[1/")) << outDir << ": a step began\n" << r.err;
        EXPECT_NE(std::string::npos, r.err.find("quellbrook-make-data: cannot")) << outDir << "\n" << r.err;
    }
    // The refused runs must leave the plain file's content untouched.
    EXPECT_EQ("x", ReadText(dir + "/plain-file"));
}

}  // namespace
