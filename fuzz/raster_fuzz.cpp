// Arbitrary bytes as one polygon for one of the four fillers. The planes and
// textures are allocated to their exact sizes so that any access outside them
// is caught; the gap between the planes must keep its sentinel.
//
// Layout: kind, polyFlags, vertexCount (signed), options; then per vertex
// 13 little-endian 32-bit fields: screenX, screenY, pixelX, pixelY, view z,
// u, v, secondU, secondV, red, green, blue, pixel-fields-from-screen flag.
// options: bit 0 interlaced frame, bit 1 small perspective threshold, bit 2
// the plain span loops instead of the SSE2 ones.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/demo.h"
#include "render/raster.h"
#include "render/rasterscan.h"

namespace {

constexpr int width = 500, height = 300;
constexpr size_t colourBytes = (size_t)width * height * 4;
constexpr uint32_t gapSentinel = 0xA5C3E1F7;

uint32_t* block;
uint32_t* texture;
uint32_t* envTexture;

uint32_t Word(const uint8_t* p) { uint32_t w; std::memcpy(&w, p, 4); return w; }
float Float(const uint8_t* p) { float f; std::memcpy(&f, p, 4); return f; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    block = (uint32_t*)std::malloc(depthPlaneOffset + colourBytes);
    texture = (uint32_t*)std::malloc((65536 + 257) * 4);
    envTexture = (uint32_t*)std::malloc((65536 + 257) * 4);
    for (size_t i = colourBytes / 4; i < depthPlaneOffset / 4; i++) block[i] = gapSentinel;
    for (uint32_t i = 0; i < 65536 + 257; i++) {
        texture[i] = i * 2654435761u;
        envTexture[i] = i * 40503u;
    }
    reciprocalTable[0] = 0;
    for (int n = 1; n < 128; n++) reciprocalTable[n] = 1.0f / (float)n;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t vertexBytes = 13 * 4;
    if (size < 4) return 0;
    std::memset(block, 0, colourBytes);
    std::memset((uint8_t*)block + depthPlaneOffset, 0xFF, colourBytes);
    const uint8_t options = data[3];
    frame.frameBuffer = block;
    frame.frameWidth = width;
    frame.frameHeight = options & 1 ? height / 2 : height;
    frame.frameStride = options & 1 ? width * 8 : width * 4;
    settings.perspectiveThreshold = options & 2 ? 2.0f : 25.0f;
    SetSimdLevel((SimdLevel)std::min((options >> 2) & 3, (int)SIMD_AVX2));

    RasterPolygon polygon = {};
    polygon.polyFlags = data[1];
    polygon.vertexCount = (int8_t)data[2];
    polygon.texture = texture;
    polygon.envTexture = envTexture;
    const uint8_t* p = data + 4;
    for (int i = 0; i < maxPolygonVertices && (size_t)(p - data) + vertexBytes <= size; i++, p += vertexBytes) {
        Vertex& v = polygon.vertices[i];
        v.screenX = Float(p);
        v.screenY = Float(p + 4);
        v.pixelX = (int32_t)Word(p + 8);
        v.pixelY = (int32_t)Word(p + 12);
        v.viewPosition.z = Float(p + 16);
        v.u = Float(p + 20);
        v.v = Float(p + 24);
        v.secondU = Float(p + 28);
        v.secondV = Float(p + 32);
        v.red = Float(p + 36);
        v.green = Float(p + 40);
        v.blue = Float(p + 44);
        if (Word(p + 48) & 1) {
            const double x = (double)v.screenX / 65536.0, y = v.screenY;
            v.pixelX = std::isfinite(x) && std::fabs(x) < 2e9 ? (int32_t)x : 0;
            v.pixelY = std::isfinite(y) && std::fabs(y) < 2e9 ? (int32_t)std::ceil(y) : 0;
        }
    }
    switch (data[0] % 4) {
    case 0: DrawTexturedPolygon(&polygon); break;
    case 1: DrawDualTexturedPolygon(&polygon); break;
    case 2: DrawLitTexturedPolygon(&polygon); break;
    default: DrawGouraudPolygon(&polygon); break;
    }
    for (size_t i = colourBytes / 4; i < depthPlaneOffset / 4; i++)
        if (block[i] != gapSentinel) std::abort();
    return 0;
}
