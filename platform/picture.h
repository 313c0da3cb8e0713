// JPEG decoding by a decoder the platform brings (the web page's); the native
// build decodes with libjpeg in resources/jpeg.cpp instead.
#pragma once
#include <cstdint>

// Reads the picture's size from its header; 0 when the header cannot be read.
int PlatformJpegSize(const uint8_t* data, uint32_t size, int* width, int* height);
// Decodes a picture of width x height into rgba (red, green, blue, 255; grey
// in all three). 1 when it decoded cleanly, 0 when it is damaged: the rows it
// could decode are there.
int PlatformDecodeJpeg(const uint8_t* data, uint32_t size, uint8_t* rgba, int width, int height);
