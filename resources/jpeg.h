// Decoding JPEG members of the archive into pictures (blue, green, red, then
// a fourth byte repeating blue: for a grey picture every byte is the grey
// level; top row first, no padding).
#pragma once
#include <cstdint>
#include "core/frame.h"

// Loads directory\fileName into destination, which has room for width x height
// pixels; a picture of another size is refused. 0, or -104 when memory ran out.
int LoadJpeg(const char* directory, const char* fileName, Texel* destination, int width, int height);
// Decodes JPEG bytes; 1 on success. Exposed for tests and fuzzing.
int DecodeJpeg(const uint8_t* data, uint32_t size, const char* name, Texel* destination, int width, int height);
