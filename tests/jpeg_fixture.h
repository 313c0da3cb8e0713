// JPEG pictures made by libjpeg for the tests.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <jpeglib.h>

// Encodes width x height pixels given as RGB triples (or grey bytes when
// components is 1), full-resolution colour, at the given quality.
inline std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& pixels, int width, int height, int components,
                                       int quality = 100, bool progressive = false, bool storeRgb = false)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    if (storeRgb) jpeg_set_colorspace(&cinfo, JCS_RGB);   // no YCbCr rounding
    jpeg_set_quality(&cinfo, quality, TRUE);
    for (int i = 0; i < cinfo.num_components; i++) cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(&pixels[(size_t)cinfo.next_scanline * width * components]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&cinfo);
    free(out);
    return bytes;
}

// A picture whose quadrants are red (top left), green, blue and white.
inline std::vector<uint8_t> QuadrantPixels(int width, int height)
{
    std::vector<uint8_t> p((size_t)width * height * 3);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint8_t* q = &p[((size_t)y * width + x) * 3];
            bool right = x >= width / 2, bottom = y >= height / 2;
            q[0] = !right && !bottom ? 255 : right && bottom ? 255 : 0;
            q[1] = right && !bottom ? 255 : right && bottom ? 255 : 0;
            q[2] = !right && bottom ? 255 : right && bottom ? 255 : 0;
        }
    return p;
}

// Noise, which compresses badly: most of the file is picture data.
inline std::vector<uint8_t> NoisePixels(int width, int height)
{
    std::vector<uint8_t> p((size_t)width * height * 3);
    uint32_t x = 12345;
    for (uint8_t& b : p) {
        x = x * 1103515245u + 12345u;
        b = (uint8_t)(x >> 24);
    }
    return p;
}
