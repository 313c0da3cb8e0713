// Key tangents for the scene writer; bodies follow.
#include "anim/tangents.h"

void MakeFloatTangents(FloatKey*, uint32_t, bool) { }
void MakeVectorTangents(VectorKey*, uint32_t, bool) { }
void MakeRotationKeys(RotationKey*, uint32_t, bool) { }
void MakeRotationKeysFromOrientations(RotationKey*, uint32_t, bool) { }
Quat QuatFromAxisAngle(const Vec3&, float) { return {1, 0, 0, 0}; }
