// Placeholder bodies; replaced by the real implementation.
#include "scene/scn.h"

EffectTracks effectTracks;
ScnReader scnReader;

uint32_t ScnKeySize(ScnKeyKind) { return 0; }
ScnKeyKind ScnTrackKind(uint32_t, uint32_t, uint32_t*) { return KeyNone; }
int LoadSCN(char*, SceneInfo*) { return {}; }
int ParseSCN(const uint8_t*, uint32_t, const char*, SceneInfo*) { return {}; }
void DestroyScene(SceneInfo*) { }
