// Spot-light shadows: casters into the light's map, receivers modulated by it.
//
// Map storage (made by scene preparation, one block per spot light):
//   spotPattern  rows 0..255                 (row 255 doubles as the spare row
//                                             -1 in front of shadowMap; the
//                                             per-frame refresh never copies it)
//   shadowMap    rows 0..256, then 4 bytes   (rows 255, 256 and the 4 bytes stay
//                                             128: the bilinear reads of texel
//                                             (255, 255) reach map[65535 + 257])
// So the block is 65536 + 257 * 256 + 4 = 131332 bytes with shadowMap at +65536.
// The caster fill writes rows -1..254 and columns 0..255 only.
#pragma once
#include "render/polygon.h"

constexpr int shadowMapRows = 257;
constexpr int shadowMapBytes = shadowMapRows * 256 + 4;

void TransformToLight(SceneInfo* scene, SpotLight* light);
void DrawShadows(SceneInfo* scene, SpotLight* light);
void DrawCasterObject(SceneObject* object, SpotLight* light);
void DrawReceiverObject(SceneObject* object, SpotLight* light);
RasterPolygon* ClipToLight(RasterPolygon* polygon, SpotLight* light);
void FillCasterPolygon(RasterPolygon* polygon);
void DrawReceiverPolygon(RasterPolygon* polygon, SpotLight* light);

// One receiver pixel's intensity from the four map texels at 16.16 (u, v);
// neutralIntensity means "leave the pixel alone" (all four texels are 128).
constexpr uint32_t neutralIntensity = 0xFFFFFFFFu;
uint32_t ReceiverIntensity(const uint8_t* map, int32_t u, int32_t v);
// A pixel's four bytes scaled by intensity / 128, each saturated at 255.
uint32_t ModulatePixel(uint32_t pixel, uint32_t intensity);
// The plain loop the SSE2 one is checked against.
uint32_t ModulatePixelPlain(uint32_t pixel, uint32_t intensity);

// One receiver span: pixels modulated where (depth - 32768) <= stored depth,
// u, v (16.16 light-map texels) and depth stepped per pixel.
struct ReceiverSpan {
    uint32_t* colour;       // first pixel; its depth lies frame.depthOffset bytes on
    int count;
    const uint8_t* map;
    int32_t u, du, v, dv;
    uint32_t depth, dDepth;
};
// The receivers' span loop of simdLevel (plain, SSE2 or AVX2), every pixel
// the plain loop's.
void ReceiverPixels(const ReceiverSpan& span);
// The AVX2 loop (shadow_avx2.cpp): only when simdLevel is SIMD_AVX2 and the
// lit intensity is at most 32767.
void ReceiverPixelsAvx2(const ReceiverSpan& span, uint32_t litMarker, uint32_t litIntensity);
