// Placeholder bodies; replaced by the real implementation.
#include "effects/crossfade.h"


int GetCrossfadeState(float) { return {}; }
void ApplyCrossfade(const uint32_t*, float) { }
