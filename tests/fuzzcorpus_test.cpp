// The kept fuzz corpora and every input that ever crashed a scene target, run
// through the pixel-reaching scene target as part of the normal suite.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/scenepixels_fuzz.cpp"

namespace {

namespace fs = std::filesystem;

TEST(FuzzCorpus, SceneInputsDrawWithoutHarm)
{
    const fs::path root = fs::path(QB_SOURCE_DIR) / "fuzz";
    int inputs = 0, drawn = 0;
    for (const char* folder : { "corpus/scn_fuzz", "corpus/scenepixels_fuzz", "crashers/scn_fuzz",
                                "crashers/scenepixels_fuzz" }) {
        if (!fs::is_directory(root / folder)) continue;
        for (const fs::directory_entry& entry : fs::directory_iterator(root / folder)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            SCOPED_TRACE(entry.path().string());
            EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), bytes.size() > 65536 ? -1 : 0);
            inputs++;
            for (size_t i = 0; i < guarded.colourWords; i++)
                if (guarded.block[i] != 0) {
                    drawn++;
                    break;
                }
            memset(guarded.block, 0, guarded.colourWords * 4);
        }
    }
    EXPECT_GT(inputs, 0);
    // The target reaches the pixels: the kept scenes with cameras draw something.
    EXPECT_GT(drawn, 0);
}

}  // namespace
