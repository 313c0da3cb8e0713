// Placeholder bodies; replaced by the real implementation.
#include "effects/fadeblur.h"


void ApplyFade(SceneInfo*, float) { }
void ApplyBlur(SceneInfo*, float) { }
