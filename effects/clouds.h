// The zoomer's cloud texture: three layers of two cloud photographs at three
// depths, magnified as the cloud position advances, rebuilt every frame.
#pragma once
#include <cstddef>
#include <cstdint>
#include "scene/scene.h"

constexpr int cloudRingSize = 11;

struct CloudState {
    Texel* cloudImageA;         // 512 x 512 "clouds\cloud1.jpg"
    Texel* cloudImageB;         // 512 x 512 "clouds\cloud2.jpg"
    Texel* destination;         // 256 x 256, the zoomer's cloud texture
    float cloudRing[cloudRingSize];
    int32_t cloudSwap;
    float cloudPosition;
    float cloudLastFrame;
};
extern CloudState clouds;

// The three layers of one frame, as UpdateClouds hands them to the layer drawers.
struct CloudLayers {
    float scale[3];
    float centreU[3], centreV[3];
    float intensity[3];
    int32_t swapped;
};

void SetUpClouds(Texel* destination);
// Back to the initial ring, no swap, position and last frame 0.
void ResetClouds();
void UpdateClouds(float frame, float fadeFactor);
// Advances the animation state and works out the layers without drawing them.
CloudLayers StepClouds(float frame, float fadeFactor);
// The cloud texture of one frame's layers.
void DrawCloudTexture(const CloudLayers& layers);
void DrawCloudLayer(const Texel* source, Texel* destination, float scaleX, float scaleY, float centreU,
                    float centreV, float intensity);
// Byte-wise saturating add of a run of pixels: packed and scalar reference.
void AddSaturatedPixels(uint32_t* destination, const uint32_t* source, size_t count);
void AddSaturatedPixelsScalar(uint32_t* destination, const uint32_t* source, size_t count);
void AddCloudLayer(const Texel* source, Texel* destination, float scaleX, float scaleY, float centreU,
                   float centreV, float intensity);
