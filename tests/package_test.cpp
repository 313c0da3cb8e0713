// cpack -G DEB from this build: the package holds the program, its tools, the
// show, the manual pages, the desktop entry and the icon, declares its Debian
// dependencies, and the program unpacked from it plays the packaged show.
#include <gtest/gtest.h>

#include "tests/program_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The install prefix this build was configured with.
std::string Prefix()
{
    const std::string cache = ReadText(BinaryDir() + "/CMakeCache.txt");
    const std::string key = "CMAKE_INSTALL_PREFIX:PATH=";
    const size_t at = cache.find(key);
    if (at == std::string::npos)
        return std::string();
    return cache.substr(at + key.size(), cache.find('\n', at) - at - key.size());
}

}  // namespace

TEST(Package, DebHoldsEverythingAndDeclaresItsDependencies)
{
    if (CommandOutput("command -v dpkg-deb").empty() || CommandOutput("command -v cpack").empty())
        GTEST_SKIP() << "dpkg-deb or cpack is not installed";
    if (!NonEmptyFile(BinaryDir() + "/show-data/demo.zip"))
        GTEST_SKIP() << "the show is not generated in this build (QB_SHOW_DATA off)";
    char pattern[] = "/tmp/qb_package_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string dir = pattern;
    ASSERT_EQ(0, std::system(Join({"cd '", BinaryDir(), "' && cpack -G DEB -B '", dir, "' > '", dir,
                                   "/cpack.txt' 2>&1"}).c_str()))
        << ReadText(dir + "/cpack.txt");
    const std::string deb = CommandOutput(Join({"ls '", dir, "'/quellbrook_*.deb | head -n 1"}));
    ASSERT_FALSE(deb.empty()) << ReadText(dir + "/cpack.txt");
    const std::string package = deb.substr(0, deb.size() - 1);

    const std::string control = CommandOutput(Join({"dpkg-deb -f '", package, "'"}));
    for (const char* field : {"Package: quellbrook\n", "Version: 0.1.0\n", "Architecture: ", "Maintainer: ",
                              "Section: games\n", "Description: "})
        EXPECT_NE(std::string::npos, control.find(field)) << field << "\n" << control;
    const size_t depends = control.find("Depends: ");
    ASSERT_NE(std::string::npos, depends) << control;
    const std::string dependencies = control.substr(depends, control.find('\n', depends) - depends);
    for (const char* library : {"libsdl2-2.0-0", "libmpg123-0", "libjpeg62-turbo", "libpng16-16", "libminizip1",
                                "libavcodec", "libc6"})
        EXPECT_NE(std::string::npos, dependencies.find(library)) << library << "\n" << dependencies;

    const std::string prefix = Join({".", Prefix()});
    const std::string contents = CommandOutput(Join({"dpkg-deb -c '", package, "'"}));
    for (const char* file : {"/bin/quellbrook\n", "/bin/quellbrook-make-data\n", "/bin/quellbrook-scn\n",
                             "/share/quellbrook/demo.zip\n", "/share/quellbrook/intro.mp3\n",
                             "/share/quellbrook/main.mp3\n", "/share/quellbrook/end.mp3\n",
                             "/share/man/man6/quellbrook.6\n", "/share/man/man1/quellbrook-make-data.1\n",
                             "/share/man/man1/quellbrook-scn.1\n", "/share/applications/quellbrook.desktop\n",
                             "/share/icons/hicolor/scalable/apps/quellbrook.svg\n"})
        EXPECT_NE(std::string::npos, contents.find(Join({prefix, file}))) << file << "\n" << contents;

    // Unpacked elsewhere, the program plays the packaged show from any directory.
    ASSERT_EQ(0, std::system(Join({"dpkg-deb -x '", package, "' '", dir, "/root' && mkdir '", dir, "/elsewhere'"})
                                 .c_str()));
    const std::string elsewhere = Join({dir, "/elsewhere"});
    const int code = std::system(Join({"cd '", elsewhere, "' && '", dir, "/root", Prefix(),
                                       "/bin/quellbrook' --headless --fps 2 --shot 5:x.png --log show.log > out.txt 2>&1"})
                                     .c_str());
    EXPECT_EQ(0, code) << ReadText(Join({elsewhere, "/out.txt"}));
    EXPECT_TRUE(NonEmptyFile(Join({elsewhere, "/x.png"})));
    const std::string log = ReadText(Join({elsewhere, "/show.log"}));
    EXPECT_EQ(std::string::npos, log.find("Missing")) << log;
    std::system(Join({"rm -rf '", dir, "'"}).c_str());
}
