// The manual pages stay true to the programs: every option that a program's
// --help lists is in its page, the page names the show where this build
// installs it, and the desktop entry passes desktop-file-validate.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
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

}  // namespace

TEST(ManualPages, EveryOptionOfHelpIsInThePage)
{
    const struct { const char* program; std::string page; } pages[] = {
        {"quellbrook", BinaryDir() + "/quellbrook.6"},
        {"quellbrook-make-data", std::string(QB_SOURCE_DIR) + "/dist/quellbrook-make-data.1"},
        {"quellbrook-scn", std::string(QB_SOURCE_DIR) + "/dist/quellbrook-scn.1"},
    };
    const std::regex option("--[a-z][a-z-]*");
    for (const auto& p : pages) {
        std::string command = BuiltProgram(p.program);
        command += " --help";
        const std::string help = CommandOutput(command);
        const std::string page = PageText(p.page);
        ASSERT_FALSE(page.empty()) << p.page;
        std::set<std::string> options;
        for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
            options.insert(it->str());
        EXPECT_GE(options.size(), 3u) << p.program << " --help:\n" << help;
        for (const std::string& o : options) {
            // A whole option, not the start of a longer one.
            std::string pattern = o;
            pattern += "(?![a-z-])";
            const std::regex whole(pattern);
            EXPECT_TRUE(std::regex_search(page, whole)) << o << " of " << p.program << " is not in " << p.page;
        }
    }
}

TEST(ManualPages, ThePageNamesTheShowWhereThisBuildInstallsIt)
{
    const std::string page = ReadText(BinaryDir() + "/quellbrook.6");
    EXPECT_EQ(std::string::npos, page.find('@')) << "a placeholder was left";
    const std::string cache = ReadText(BinaryDir() + "/CMakeCache.txt");
    const std::smatch prefix = [&] {
        std::smatch m;
        std::regex_search(cache, m, std::regex("CMAKE_INSTALL_PREFIX:PATH=([^\n]*)"));
        return m;
    }();
    ASSERT_FALSE(prefix.empty());
    // The data directory: DATADIR, which left empty is DATAROOTDIR, which left empty is share.
    auto cached = [&](const char* name) {
        std::smatch m;
        const std::string text = std::string(name) + ":PATH=([^\n]*)";
        return std::regex_search(cache, m, std::regex(text)) ? m[1].str() : std::string();
    };
    std::string dataDir = cached("CMAKE_INSTALL_DATADIR");
    if (dataDir.empty())
        dataDir = cached("CMAKE_INSTALL_DATAROOTDIR");
    if (dataDir.empty())
        dataDir = "share";
    std::string show = dataDir[0] == '/' ? dataDir : prefix[1].str();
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
