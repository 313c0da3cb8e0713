// Placeholder bodies; replaced by the real implementation.
#include "effects/zoomer.h"

uint32_t* zoomerSideBuffer;

void SetUpZoomer() { }
void LoadZoomerImages(SceneInfo*) { }
void RenderZoomer(float) { }
