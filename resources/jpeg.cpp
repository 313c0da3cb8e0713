// Placeholder bodies; replaced by the real implementation.
#include "resources/jpeg.h"


int LoadJpeg(const char*, const char*, Texel*, int, int) { return {}; }
int DecodeJpeg(const uint8_t*, uint32_t, const char*, Texel*, int, int) { return {}; }
