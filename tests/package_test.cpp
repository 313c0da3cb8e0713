// cpack -G DEB from this build: the package holds the program, its tools, the
// show, the manual pages, the desktop entry, the metadata and the icons under
// /usr, declares its Debian dependencies, passes lintian without an error, and
// the program unpacked from it plays the packaged show.
#include <gtest/gtest.h>

#include "tests/program_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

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
    for (const char* field : {"Package: quellbrook\n", "Version: 0.1.0-1\n", "Architecture: ", "Maintainer: ",
                              "Section: graphics\n", "Description: "})
        EXPECT_NE(std::string::npos, control.find(field)) << field << "\n" << control;
    const size_t depends = control.find("Depends: ");
    ASSERT_NE(std::string::npos, depends) << control;
    const std::string dependencies = control.substr(depends, control.find('\n', depends) - depends);
    for (const char* library : {"libsdl2-2.0-0", "libmpg123-0", "libjpeg62-turbo", "libpng16-16", "libminizip1",
                                "libavcodec", "libc6"})
        EXPECT_NE(std::string::npos, dependencies.find(library)) << library << "\n" << dependencies;

    // Under /usr whatever prefix this build was configured with.
    const std::string contents = CommandOutput(Join({"dpkg-deb -c '", package, "'"}));
    for (const char* file : {"/bin/quellbrook\n", "/bin/quellbrook-make-data\n", "/bin/quellbrook-scn\n",
                             "/share/quellbrook/demo.zip\n", "/share/quellbrook/intro.mp3\n",
                             "/share/quellbrook/main.mp3\n", "/share/quellbrook/end.mp3\n",
                             "/share/man/man6/quellbrook.6.gz\n", "/share/man/man1/quellbrook-make-data.1.gz\n",
                             "/share/man/man1/quellbrook-scn.1.gz\n", "/share/applications/quellbrook.desktop\n",
                             "/share/metainfo/quellbrook.metainfo.xml\n",
                             "/share/icons/hicolor/scalable/apps/quellbrook.svg\n",
                             "/share/doc/quellbrook/copyright\n", "/share/doc/quellbrook/changelog.Debian.gz\n"})
        EXPECT_NE(std::string::npos, contents.find(Join({"./usr", file}))) << file << "\n" << contents;
    EXPECT_EQ(std::string::npos, contents.find("./usr/local/")) << contents;

    // Debian's own checks: no error (warnings and notes are allowed).
    if (!CommandOutput("command -v lintian").empty()) {
        const std::string said = CommandOutput(Join({"lintian --allow-root '", package, "' 2>&1"}));
        std::string errors;
        std::istringstream lines(said);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("E: ", 0) == 0)
                errors += line + "\n";
        EXPECT_EQ("", errors) << said;
    }

    // Unpacked elsewhere, the program plays the packaged show from any directory.
    ASSERT_EQ(0, std::system(Join({"dpkg-deb -x '", package, "' '", dir, "/root' && mkdir '", dir, "/elsewhere'"})
                                 .c_str()));
    const std::string elsewhere = Join({dir, "/elsewhere"});
    const int code = std::system(Join({"cd '", elsewhere, "' && '", dir, "/root/usr",
                                       "/bin/quellbrook' --headless --fps 2 --shot 5:x.png --log show.log > out.txt 2>&1"})
                                     .c_str());
    EXPECT_EQ(0, code) << ReadText(Join({elsewhere, "/out.txt"}));
    EXPECT_TRUE(NonEmptyFile(Join({elsewhere, "/x.png"})));
    const std::string log = ReadText(Join({elsewhere, "/show.log"}));
    EXPECT_EQ(std::string::npos, log.find("Missing")) << log;
    // Its manual page names the show where the package puts it.
    const std::string page = CommandOutput(Join({"gzip -dc '", dir, "/root/usr/share/man/man6/quellbrook.6.gz'"}));
    EXPECT_NE(std::string::npos, page.find(".I /usr/share/quellbrook\n")) << page;
    std::system(Join({"rm -rf '", dir, "'"}).c_str());
}
