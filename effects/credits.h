// The credits part: six pictures joined by soft wipes.
#pragma once
#include <cstdint>

void LoadCredits();
void DrawCredits(uint32_t* colourPlane, float frame);
