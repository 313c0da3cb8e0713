// Full-frame fade and blur.
#pragma once
struct SceneInfo;

void ApplyFade(SceneInfo* scene, float frame);
// ApplyFade over the frame's undrawn last row and column alone.
void FadeUndrawnEdges(SceneInfo* scene, float frame);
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

// At frames of other sizes the blur reaches as far in the picture as it does
// at 500 x 300: its 3 x 3 box becomes a box 3 x scale pixels wide and high
// (whole taps weigh 8, the two end taps the fraction left, in eighths), the
// centre pixel keeps weight n, and pixels past the edges repeat the edge.
struct BlurReach {
    int radius;     // taps -radius..radius weigh 8
    int end;        // taps at -radius-1 and radius+1 weigh end (0..7)
};
BlurReach BlurReachFor(double scale);
// Per-band scratch of WideBlurRows: 16-bit words.
size_t WideBlurScratchWords(int width, BlurReach across);
// Rows [first, last) of the blurred source into destination (both width x
// height, no padding); the result of a row does not depend on the band.
void WideBlurRows(const uint32_t* source, uint32_t* destination, int width, int height, int n, BlurReach across,
                  BlurReach down, int first, int last, uint16_t* scratch);
void WideBlurRowsScalar(const uint32_t* source, uint32_t* destination, int width, int height, int n,
                        BlurReach across, BlurReach down, int first, int last, uint16_t* scratch);
