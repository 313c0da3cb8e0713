// Placeholder bodies; replaced by the real implementation.
#include "anim/track.h"


float Ease(float, float, float) { return {}; }
void EvaluateFloatTrack(Track*, float&, float) { }
void EvaluateVectorTrack(Track*, Vec3&, float) { }
void EvaluateRotationTrack(Track*, Quat&, float) { }
uint32_t EvaluateStepTrack(Track*, float) { return {}; }
int EvaluateMorphTrack(Track*, MorphResult&, float) { return {}; }
