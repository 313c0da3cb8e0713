// The manual pages stay true to the programs: every option that a program's
// --help lists is in its page, the page names the show where this build
// installs it, and the desktop entry passes desktop-file-validate.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "tests/program_fixture.h"

namespace {


// The page's text with roff's escaped hyphens as plain ones.
std::string PageText(const std::string& path)
{
    std::string text = ReadText(path), plain;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '-')
            continue;
        plain += text[i];
    }
    return plain;
}

bool OptionChar(char c) { return (c >= 'a' && c <= 'z') || c == '-'; }

// Every "--name" in a text.
std::set<std::string> Options(const std::string& text)
{
    std::set<std::string> found;
    for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
        size_t end = at + 2;
        if (end >= text.size() || text[end] < 'a' || text[end] > 'z' || (at > 0 && OptionChar(text[at - 1])))
            continue;
        while (end < text.size() && OptionChar(text[end]))
            end++;
        found.insert(text.substr(at, end - at));
    }
    return found;
}

// A value of the build's CMake cache; empty when unset.
std::string Cached(const std::string& cache, const std::string& name)
{
    const std::string key = name + ":PATH=";
    const size_t at = cache.find(key);
    if (at == std::string::npos)
        return std::string();
    const size_t from = at + key.size();
    return cache.substr(from, cache.find('\n', from) - from);
}

}  // namespace

TEST(ManualPages, EveryOptionOfHelpIsInThePage)
{
    const struct { const char* program; std::string page; } pages[] = {
        {"quellbrook", BinaryDir() + "/quellbrook.6"},
        {"quellbrook-make-data", std::string(QB_SOURCE_DIR) + "/dist/quellbrook-make-data.1"},
        {"quellbrook-scn", std::string(QB_SOURCE_DIR) + "/dist/quellbrook-scn.1"},
    };
    for (const auto& p : pages) {
        std::string command = BuiltProgram(p.program);
        command += " --help";
        const std::string help = CommandOutput(command);
        const std::string page = PageText(p.page);
        ASSERT_FALSE(page.empty()) << p.page;
        const std::set<std::string> options = Options(help), inPage = Options(page);
        EXPECT_GE(options.size(), 3u) << p.program << " --help:\n" << help;
        for (const std::string& o : options)
            EXPECT_EQ(1u, inPage.count(o)) << o << " of " << p.program << " is not in " << p.page;
    }
}

TEST(ManualPages, ThePageNamesTheShowWhereThisBuildInstallsIt)
{
    const std::string page = ReadText(BinaryDir() + "/quellbrook.6");
    EXPECT_EQ(std::string::npos, page.find('@')) << "a placeholder was left";
    const std::string cache = ReadText(BinaryDir() + "/CMakeCache.txt");
    const std::string prefix = Cached(cache, "CMAKE_INSTALL_PREFIX");
    ASSERT_FALSE(prefix.empty());
    // The data directory: DATADIR, which left empty is DATAROOTDIR, which left empty is share.
    std::string dataDir = Cached(cache, "CMAKE_INSTALL_DATADIR");
    if (dataDir.empty())
        dataDir = Cached(cache, "CMAKE_INSTALL_DATAROOTDIR");
    if (dataDir.empty())
        dataDir = "share";
    std::string show = dataDir[0] == '/' ? dataDir : prefix;
    if (dataDir[0] != '/') {
        show += '/';
        show += dataDir;
    }
    show += "/quellbrook";
    std::string line = ".I ";
    line += show;
    line += '\n';
    EXPECT_NE(std::string::npos, page.find(line)) << show << "\n" << page;
}

TEST(ManualPages, DesktopEntryValidatesWithoutWarnings)
{
    if (CommandOutput("command -v desktop-file-validate").empty())
        GTEST_SKIP() << "desktop-file-validate is not installed";
    const std::string said =
        CommandOutput("desktop-file-validate '" + std::string(QB_SOURCE_DIR) + "/dist/quellbrook.desktop' 2>&1; echo rc=$?");
    EXPECT_EQ("rc=0\n", said);
}

// The AppStream metadata as installed: appstreamcli finds no error in it
// (its advice, such as a reverse-domain id, is allowed).
TEST(ManualPages, AppStreamMetadataHasNoErrors)
{
    if (CommandOutput("command -v appstreamcli").empty())
        GTEST_SKIP() << "appstreamcli is not installed";
    const std::string file = BinaryDir() + "/quellbrook.metainfo.xml";
    ASSERT_TRUE(NonEmptyFile(file));
    EXPECT_EQ(std::string::npos, ReadText(file).find('@')) << "a placeholder was left";
    const std::string said = CommandOutput("appstreamcli validate --no-net '" + file + "' 2>&1");
    EXPECT_EQ(std::string::npos, said.find("\nE: ")) << said;
    EXPECT_NE(0u, said.find("E: ")) << said;
}
