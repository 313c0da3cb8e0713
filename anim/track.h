// The evaluators of keyframe tracks.
#pragma once
#include <cstdint>
#include "core/math.h"
#include "scene/keys.h"
#include "scene/tangents.h"

// from and to are the objects of the keys around the frame. A blend of 0 means from and a blend of
// 1 means to.
struct MorphResult { SceneObject* from; SceneObject* to; float blend; };

// t is the fraction through a segment, in [0, 1]. a and b are the fractions eased at its start and
// at its end.
float Ease(float t, float a, float b);
void EvaluateFloatTrack(Track* track, float& out, float frame);
void EvaluateVectorTrack(Track* track, Vec3& out, float frame);
void EvaluateRotationTrack(Track* track, Quat& out, float frame);
uint32_t EvaluateStepTrack(Track* track, float frame);
int EvaluateMorphTrack(Track* track, MorphResult& out, float frame);
