// quellbrook-make-data OUTDIR: writes OUTDIR/demo.zip and the three MP3 files.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/lib/datagen.h"

int main(int argc, char** argv) {
    DataOptions options;
    const char* outDir = nullptr;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--quick") == 0) options.quick = true;
        else if (std::strcmp(argv[i], "--pictures") == 0) options.looseFiles = true;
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
