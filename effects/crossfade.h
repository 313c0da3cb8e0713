// Crossfade between the frame and a second full picture.
#pragma once
#include <cstdint>

int GetCrossfadeState(float frame);
void ApplyCrossfade(const uint32_t* source, float frame);
