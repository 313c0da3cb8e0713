// Placeholder bodies; replaced by the real implementation.
#include "anim/update.h"


void UpdateScene(SceneInfo*) { }
void ApplyModifiers(SceneObject*, float) { }
int IsModifierActive(const Modifier*) { return {}; }
void DeformBend(const Modifier*, const Vec3*, Vec3*, uint32_t) { }
void DeformTaper(const Modifier*, const Vec3*, Vec3*, uint32_t) { }
void DeformStretch(const Modifier*, const Vec3*, Vec3*, uint32_t) { }
