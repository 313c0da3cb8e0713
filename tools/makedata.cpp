// quellbrook-make-data OUTDIR: writes OUTDIR/demo.zip and the three MP3 files.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <algorithm>
#include <vector>

#include "tools/lib/datagen.h"

int main(int argc, char** argv) {
    DataOptions options;
    const char* outDir = nullptr;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--quick") == 0) options.quick = true;
        else if (std::strcmp(argv[i], "--pictures") == 0) options.looseFiles = true;
        else if (std::strcmp(argv[i], "--timing") == 0) {
            // How long each picture takes to paint and encode, slowest first.
            std::vector<std::pair<double, std::string>> times;
            for (const PictureJob& job : PictureJobs()) {
                auto t0 = std::chrono::steady_clock::now();
                RunPictureJob(job);
                times.push_back({std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), job.name});
            }
            std::sort(times.rbegin(), times.rend());
            for (size_t k = 0; k < times.size() && k < 25; k++) std::printf("%8.3f s  %s\n", times[k].first, times[k].second.c_str());
            return 0;
        }
        else if (!outDir) outDir = argv[i];
        else outDir = nullptr, i = argc;
    }
    if (!outDir) {
        std::fprintf(stderr,
                     "usage: quellbrook-make-data [--quick] [--pictures] OUTDIR\n"
                     "  writes OUTDIR/demo.zip, intro.mp3, main.mp3 and end.mp3\n"
                     "  --quick     short music (for tests); pictures and scenes as always\n"
                     "  --pictures  also write every archive member as a loose file under OUTDIR/members\n");
        return 2;
    }
    std::string error;
    if (!GenerateData(outDir, options, &error)) {
        std::fprintf(stderr, "quellbrook-make-data: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
