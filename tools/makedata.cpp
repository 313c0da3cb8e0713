// quellbrook-make-data OUTDIR: writes OUTDIR/demo.zip and the three MP3 files.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tools/lib/datagen.h"
#include "tools/lib/synth.h"

namespace {

// Printed to standard output for --help and to standard error, with exit code 2, when no OUTDIR is
// given.
const char* const usageText =
    "usage: quellbrook-make-data [--quick] [--pictures] [--quiet] OUTDIR\n"
    "       quellbrook-make-data --timing\n"
    "  writes OUTDIR/demo.zip, intro.mp3, main.mp3 and end.mp3 (about a minute)\n"
    "  --quick     short music (for tests); pictures and scenes as always\n"
    "  --pictures  also write every archive member as a loose file under OUTDIR/members\n"
    "  --quiet     no progress lines on standard error\n"
    "  --timing    paint and encode every picture once and list the slowest; writes nothing\n"
    "  --help, --version\n";

// Runs each picture job once, timing it on the steady clock, and prints at most 25 entries with
// the largest times first. It always returns 0.
int Timing()
{
    // How long each picture takes to paint and encode, slowest first.
    std::vector<std::pair<double, std::string>> times;
    for (const PictureJob& job : PictureJobs()) {
        auto t0 = std::chrono::steady_clock::now();
        RunPictureJob(job);
        times.push_back({std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), job.name});
    }
    // Sorting through reverse iterators gives descending order. Pairs compare by seconds first and
    // by name only on a tie, so equal times list in reverse name order.
    std::sort(times.rbegin(), times.rend());
    for (size_t k = 0; k < times.size() && k < 25; k++) std::printf("%8.3f s  %s\n", times[k].first, times[k].second.c_str());
    return 0;
}

// The generator works for a while before it writes anything: make sure the
// directory takes new files and that no output name is taken by a directory.
bool CheckOutputDirectory(const std::string& dir, bool looseFiles, std::string* error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // An existing directory is not an error for create_directories. The is_directory check then
    // catches a plain file of that name, and the message uses ec's text when there is one.
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir, ec)) {
        *error = "cannot make the directory " + dir +
                 (ec ? " (" + ec.message() + ")" : " (a file of that name is in the way)");
        return false;
    }
    std::string probe = (fs::path(dir) / ".quellbrook-make-data-XXXXXX").string();
    // mkstemp rewrites the trailing XXXXXX in place inside the string's buffer, so probe then
    // holds the real name for unlink. Making and removing this file shows that the directory
    // accepts new files before the long generation starts.
    const int fd = mkstemp(probe.data());
    if (fd < 0) {
        *error = "cannot write into " + dir + " (" + std::strerror(errno) + ")";
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    // demo.zip and each piece's MP3 name are checked together with the same name plus .part; a
    // directory under either name refuses the run.
    std::vector<std::string> names = {"demo.zip"};
    for (int piece = 0; piece < PieceCount; piece++) names.push_back(PieceFileName(Piece(piece)));
    for (const std::string& name : names)
        if (fs::is_directory(fs::path(dir) / name, ec) || fs::is_directory(fs::path(dir) / (name + ".part"), ec)) {
            *error = "cannot write " + (fs::path(dir) / name).string() + ": a directory is in the way";
            return false;
        }
    // Only with --pictures: a missing members entry passes, an existing directory passes, and
    // anything else of that name fails.
    if (looseFiles && fs::exists(fs::path(dir) / "members", ec) && !fs::is_directory(fs::path(dir) / "members", ec)) {
        *error = "cannot write " + (fs::path(dir) / "members").string() + "/: a file is in the way";
        return false;
    }
    return true;
}

// Reports a bad command line with the offending argument and returns 2, the same code as the bare
// usage message.
int Refuse(const char* what, const char* argument)
{
    std::fprintf(stderr, "quellbrook-make-data: %s '%s' (try --help)\n", what, argument);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    DataOptions options;
    const char* outDir = nullptr;
    bool quiet = false, timing = false;
    // Arguments are handled in order, so --help or --version ends the run only if no unknown
    // option or second directory comes before it.
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
            std::fputs(usageText, stdout);
            return 0;
        }
        if (!std::strcmp(arg, "--version")) {
            std::printf("quellbrook-make-data 0.1.0\n");
            return 0;
        }
        if (!std::strcmp(arg, "--quick")) options.quick = true;
        else if (!std::strcmp(arg, "--pictures")) options.looseFiles = true;
        else if (!std::strcmp(arg, "--quiet")) quiet = true;
        else if (!std::strcmp(arg, "--timing")) timing = true;
        else if (arg[0] == '-' && arg[1] != 0) return Refuse("unknown option", arg);
        else if (!outDir) outDir = arg;
        else return Refuse("one output directory only, not also", arg);
    }
    // --timing refuses an output directory and runs without any directory check.
    if (timing) {
        if (outDir) return Refuse("--timing writes nothing: no output directory, got", outDir);
        return Timing();
    }
    if (!outDir) {
        std::fputs(usageText, stderr);
        return 2;
    }
    std::string error;
    // The directory is checked before any slow work, so a bad OUTDIR fails at once with code 1.
    if (!CheckOutputDirectory(outDir, options.looseFiles, &error)) {
        std::fprintf(stderr, "quellbrook-make-data: %s\n", error.c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    // The lambda captures start by value, so each progress line shows the seconds since the checks
    // passed.
    if (!quiet)
        options.progress = [start](int step, int steps, const std::string& what) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::fprintf(stderr, "quellbrook-make-data: [%d/%d] %s (%.0f s so far)\n", step, steps, what.c_str(),
                         seconds);
        };
    if (!GenerateData(outDir, options, &error)) {
        std::fprintf(stderr, "quellbrook-make-data: %s\n", error.c_str());
        return 1;
    }
    if (!quiet) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // lexically_normal tidies the printed path without touching the filesystem: for example,
        // "out/./demo.zip" becomes "out/demo.zip".
        const std::string archive = (std::filesystem::path(outDir) / "demo.zip").lexically_normal().string();
        std::fprintf(stderr, "quellbrook-make-data: wrote %s and the music in %.0f s\n", archive.c_str(), seconds);
    }
    return 0;
}
