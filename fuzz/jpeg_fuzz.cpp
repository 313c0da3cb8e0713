// Decodes arbitrary bytes as a JPEG. The first byte picks the room's size.
#include <cstddef>
#include <cstdint>
#include <vector>
#include "core/log.h"
#include "resources/jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    static const int sides[] = {8, 16, 64, 256};
    const int side = sides[data[0] & 3];
    logState.mirrorToStderr = 0;
    InitLog();
    std::vector<Texel> room((size_t)side * side);
    DecodeJpeg(data + 1, (uint32_t)(size - 1), "fuzz.jpg", room.data(), side, side);
    return 0;
}
