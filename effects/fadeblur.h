// Full-frame fade and blur.
#pragma once
struct SceneInfo;

void ApplyFade(SceneInfo* scene, float frame);
void ApplyBlur(SceneInfo* scene, float frame);
// Forgets the scratch rows (their block is given back with the other aligned blocks).
void ForgetBlurScratch();

// Pieces exposed for tests and benchmarks.
#include <cstddef>
#include <cstdint>
int FadeBrightness(SceneInfo* scene, float frame);
void FadePixels(uint32_t* pixels, size_t count, uint32_t m);
void FadePixelsScalar(uint32_t* pixels, size_t count, uint32_t m);
int BlurWeight(SceneInfo* scene, float frame);
// scratch: width x 12 16-bit words.
void BlurPlane(uint32_t* plane, int width, int height, int n, uint16_t* scratch);
void BlurPlaneScalar(uint32_t* plane, int width, int height, int n, uint16_t* scratch);
