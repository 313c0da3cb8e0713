// Placeholder bodies; replaced by the real implementation.
#include "effects/credits.h"


void LoadCredits() { }
void DrawCredits(uint32_t*, float) { }
