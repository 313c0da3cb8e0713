// The PNG writer for --shot: 8-bit RGB rows from the 32-bit colour plane.
#include "platform/platform.h"

#include "platform/outputfile.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace {

// The caller reports a failed write in its own words: libpng says nothing.
[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) { }

}  // namespace

int PlatformWritePng(const char* path, const uint32_t* pixels, int width, int height, int pitchBytes)
{
    if (!path || !pixels || width <= 0 || height <= 0 || pitchBytes < width * 4)
        return 0;
    // A picture appears under its name only once complete.
    OutputFile output;
    FILE* file = OutputFileOpen(&output, path);
    if (!file)
        return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_byte> row((size_t)width * 3);
    volatile int ok = 0;
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; y++) {
            const uint32_t* source = (const uint32_t*)((const uint8_t*)pixels + (size_t)y * (size_t)pitchBytes);
            for (int x = 0; x < width; x++) {
                row[(size_t)x * 3 + 0] = (png_byte)(source[x] >> 16);
                row[(size_t)x * 3 + 1] = (png_byte)(source[x] >> 8);
                row[(size_t)x * 3 + 2] = (png_byte)source[x];
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = 1;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    return OutputFileClose(&output, file, ok);
}
