// Placeholder bodies; replaced by the real implementation.
#include "effects/clouds.h"


void SetUpClouds(uint32_t*) { }
void UpdateClouds(float, float) { }
