// Placeholder bodies; replaced by the real implementation.
#include "effects/tv.h"


void LoadTvPhases(SceneInfo*) { }
void UpdateTv(SceneInfo*, float) { }
