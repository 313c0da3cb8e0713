// Golden images: the pipeline test scene rendered at fixed frames and compared
// pixel for pixel (blue, green, red) with PNGs under tests/golden. Run with
// QB_UPDATE_GOLDEN=1 to rewrite them after an intended change of the pictures.
#include <gtest/gtest.h>
#include <png.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "anim/freecam.h"
#include "anim/update.h"
#include "app/demo.h"
#include "parts/compose.h"
#include "render/faces.h"
#include "render/transform.h"
#include "tests/pipe_scene.h"
#include "tests/pipe_scn.h"

namespace {

// Writes w x h 8-bit RGB pixels with libpng, reading row y from offset y*w*3 of rgb. Returns false
// if the file cannot be opened or libpng reports an error.
bool WritePng(const std::string& path, const std::vector<uint8_t>& rgb, int w, int h)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng errors jump back here; both structs are freed and the file is closed before failing.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; y++) png_write_row(png, rgb.data() + (size_t)y * w * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}

// Reads with libpng's simplified API. Setting PNG_FORMAT_RGB before finishing converts grey,
// palette or alpha files to three packed bytes per pixel, the same layout ColourPlane produces. A
// row stride of 0 means rows without padding.
bool ReadPng(const std::string& path, std::vector<uint8_t>& rgb, int& w, int& h)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    w = (int)image.width;
    h = (int)image.height;
    rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

// Splits each 0x00RRGGBB word of the global frame buffer into red, green and blue bytes; for
// example 0x00FF8000 gives FF 80 00.
std::vector<uint8_t> ColourPlane()
{
    std::vector<uint8_t> rgb;
    for (int i = 0; i < frame.frameWidth * frame.frameHeight; i++) {
        const uint32_t p = frame.frameBuffer[i];
        rgb.push_back((uint8_t)(p >> 16));
        rgb.push_back((uint8_t)(p >> 8));
        rgb.push_back((uint8_t)p);
    }
    return rgb;
}

// The pipeline's own passes of a composition, without the effects, over a
// cleared frame.
void RenderPipeline(SceneInfo* scene, float frameNumber, TestFrame& fb)
{
    fb.Clear();
    // Every pixel the passes leave undrawn holds 0x202020, in all 500x300 texels.
    std::fill(fb.block, fb.block + 500 * 300, 0x202020u);
    // The frame number must be set before UpdateScene, and the passes run in this fixed order,
    // from animation through camera, view and transform to drawing.
    scene->currentFrame = frameNumber;
    UpdateScene(scene);
    ChooseCameraAndLight(scene);
    SetUpFrameView(scene);
    TransformScene(scene);
    DrawObjectLists(scene);
    DrawSortedFaces(scene);
}

TEST(Golden, PipelineSceneAtFixedFrames)
{
    ApplyDefaultSettings();
    TestFrame fb;
    static SceneInfo scene;
    std::string error;
    ASSERT_TRUE(LoadPipelineScene(&scene, &error)) << error;
    freeCamera.enabled = 0;
    const bool update = std::getenv("QB_UPDATE_GOLDEN") != nullptr;
    // Frames 0 to 30 run forwards, so the modifier and two-sided states carry
    // over as in the show; 75 shows the back of the card.
    const float frames[] = {0, 10, 20, 30, 50, 75};
    int step = 0;
    // Every whole frame is rendered, but only those listed in frames are compared. step advances
    // past each match; after the match at 75 the loop ends, so frames[6] is never read.
    for (float f = 0; f <= 75; f += 1) {
        RenderPipeline(&scene, f, fb);
        if (f != frames[step]) continue;
        step++;
        const std::string name = "pipeline_" + std::to_string((int)f) + ".png";
        const std::string path = std::string(QB_SOURCE_DIR) + "/tests/golden/" + name;
        const std::vector<uint8_t> got = ColourPlane();
        // In update mode the picture becomes the new golden file and no comparison is made.
        if (update) {
            ASSERT_TRUE(WritePng(path, got, 500, 300)) << path;
            continue;
        }
        std::vector<uint8_t> want;
        int w = 0, h = 0;
        ASSERT_TRUE(ReadPng(path, want, w, h)) << "missing " << path << " (QB_UPDATE_GOLDEN=1 writes it)";
        ASSERT_EQ(w, 500);
        ASSERT_EQ(h, 300);
        // differ counts mismatching pixels and first keeps the index of the first one; the report
        // turns it into x = first % 500 and y = first / 500, so index 1503 gives (3, 3).
        size_t differ = 0, first = 0;
        for (size_t i = 0; i < got.size(); i += 3)
            if (got[i] != want[i] || got[i + 1] != want[i + 1] || got[i + 2] != want[i + 2])
                if (differ++ == 0) first = i / 3;
        if (differ) {
            // This run's picture is written to the build directory. ADD_FAILURE is not fatal, so
            // the later frames are still compared.
            const std::string actual = std::string(QB_BINARY_DIR) + "/" + name;
            WritePng(actual, got, 500, 300);
            ADD_FAILURE() << name << ": " << differ << " pixels differ, first at (" << first % 500 << ", "
                          << first / 500 << "); this run's picture is " << actual;
        }
    }
    // The scene is static, and its contents are freed only after the last frame.
    DestroyScene(&scene);
}

}  // namespace
