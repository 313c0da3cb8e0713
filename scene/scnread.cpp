// Placeholder bodies; replaced by the real implementation.
#include "scene/scn.h"

EffectTracks effectTracks;

int LoadSCN(char*, SceneInfo*) { return {}; }
int ParseSCN(const uint8_t*, uint32_t, const char*, SceneInfo*) { return {}; }
void DestroyScene(SceneInfo*) { }
