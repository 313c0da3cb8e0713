// 32-bit pictures (red in bits 16..23) to the planes of YUV 4:2:0 for the
// H.264 encoder: limited-range BT.601 with the same integer arithmetic, and
// so the same bytes, as FFmpeg's scaler gives for the same picture (each
// chroma sample from the two pixels of the pair's lower row).
#pragma once
#include <cstdint>

// width and height even.
void ConvertToYuv420(const uint32_t* pixels, int width, int height, int pitchBytes, uint8_t* const planes[3],
                     const int pitches[3]);
// The plain loop the SSE2 one is checked against.
void ConvertToYuv420Plain(const uint32_t* pixels, int width, int height, int pitchBytes, uint8_t* const planes[3],
                          const int pitches[3]);
