// cmake --install into a temporary DESTDIR: the program, its tools, the show,
// the manual pages, the desktop entry, the metadata and the icons land in their places, and
// the installed program plays the installed show from another directory.
#include <gtest/gtest.h>

#include "tests/program_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

TEST(Install, InstalledProgramPlaysTheInstalledShowFromElsewhere)
{
    const std::string build = QB_BINARY_DIR;
    if (!NonEmptyFile(build + "/show-data/demo.zip"))
        GTEST_SKIP() << "the show is not generated in this build (QB_SHOW_DATA off)";
    char pattern[] = "/tmp/qb_install_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string root = pattern, prefix = root + "/opt/qb";
    ASSERT_EQ(0, std::system(Join({"DESTDIR='", root, "' cmake --install '", build, "' --prefix /opt/qb > '", root,
                                   "/install.txt' 2>&1"}).c_str()))
        << ReadText(root + "/install.txt");
    for (const char* file : {"bin/quellbrook", "bin/quellbrook-make-data", "bin/quellbrook-scn",
                             "share/quellbrook/demo.zip", "share/quellbrook/intro.mp3", "share/quellbrook/main.mp3",
                             "share/quellbrook/end.mp3", "share/man/man6/quellbrook.6.gz",
                             "share/man/man1/quellbrook-make-data.1.gz", "share/man/man1/quellbrook-scn.1.gz",
                             "share/applications/quellbrook.desktop", "share/metainfo/quellbrook.metainfo.xml",
                             "share/icons/hicolor/scalable/apps/quellbrook.svg", "share/doc/quellbrook/copyright",
                             "share/doc/quellbrook/changelog.Debian.gz"})
        EXPECT_TRUE(NonEmptyFile(Join({prefix, "/", file}))) << file;
    // The bitmap icons, where the build could render them.
    if (ReadText(build + "/CMakeCache.txt").find("QB_RSVG_CONVERT:FILEPATH=/") != std::string::npos)
        for (const char* size : {"16x16", "32x32", "48x48", "256x256"}) {
            const std::string png = ReadText(Join({prefix, "/share/icons/hicolor/", size, "/apps/quellbrook.png"}));
            const std::string side = std::string(size).substr(0, std::string(size).find('x'));
            // The PNG's header holds its width and height, big-endian, at bytes 16 and 20.
            ASSERT_GE(png.size(), 24u) << size;
            EXPECT_EQ(std::stoi(side), (uint8_t)png[18] << 8 | (uint8_t)png[19]) << size;
            EXPECT_EQ(std::stoi(side), (uint8_t)png[22] << 8 | (uint8_t)png[23]) << size;
        }
    // The manual page, made at install time, names the show where this install put it.
    const std::string page = CommandOutput(Join({"gzip -dc '", prefix, "/share/man/man6/quellbrook.6.gz'"}));
    EXPECT_NE(std::string::npos, page.find(".I /opt/qb/share/quellbrook\n")) << page;

    // From an empty directory: the program finds the show beside itself.
    const std::string elsewhere = root + "/elsewhere";
    ASSERT_EQ(0, mkdir(elsewhere.c_str(), 0755));
    const int code = std::system(Join({"cd '", elsewhere, "' && '", prefix,
                                       "/bin/quellbrook' --headless --fps 2 --quiet --start credits:20 --shot "
                                       "21:shot.png --log show.log > out.txt 2>&1"}).c_str());
    EXPECT_EQ(0, code) << ReadText(elsewhere + "/out.txt");
    EXPECT_TRUE(NonEmptyFile(elsewhere + "/shot.png"));
    const std::string log = ReadText(elsewhere + "/show.log");
    EXPECT_NE(std::string::npos, log.find("Streaming file end.mp3")) << log;
    EXPECT_EQ(std::string::npos, log.find("Cannot")) << log;
    std::system(Join({"rm -rf '", root, "'"}).c_str());
}
