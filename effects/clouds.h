// The zoomer's cloud texture, rebuilt every frame from two layers.
#pragma once
#include <cstdint>

void SetUpClouds(uint32_t* destination);
void UpdateClouds(float frame, float fadeFactor);
