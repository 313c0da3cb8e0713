// Key tangents for the scene writer: Kochanek-Bartels (tension, continuity,
// bias) splines made to play back through the track evaluators.
//
// Every function takes the keys of one track, ordered by strictly increasing
// `frame`, with `frame`, `tension`, `continuity`, `bias`, `easeTo` and
// `easeFrom` filled, and fills in the fields the evaluators read. `closed`
// says the track loops with its last key standing for the first one again
// (same value, frame = loop length): the neighbours then wrap around, so the
// motion has no kink at the seam. With one key nothing needs a tangent.
//
// The tangents are in units of a whole segment (the Hermite parameter runs
// 0..1 between two keys) and are scaled for unequal key spacing, so the speed
// per frame is continuous at a key when tension, continuity and bias are 0.
// Ends of an open track get the "natural" tangent (no curvature at the end).
#pragma once
#include <cstdint>
#include "scene/keys.h"

// Reads `value`; fills `inTangent` and `outTangent`.
void MakeFloatTangents(FloatKey* keys, uint32_t count, bool closed);
void MakeVectorTangents(VectorKey* keys, uint32_t count, bool closed);

// Reads `angle` and `axis` as the turn from the previous key's orientation
// (key 0: from no rotation), the axis in the parent's space, any length
// (a zero axis means no turn). Angles may exceed a full turn; the extra turns
// are played as spins. Fills `angle` (accumulated, never decreasing: a
// negative turn is stored as a positive turn about the opposite axis), `axis`
// (unit), `orientation`, `inControl` and `outControl`.
void MakeRotationKeys(RotationKey* keys, uint32_t count, bool closed);

// Same from absolute orientations: reads `orientation` (any unit quaternion),
// turns each key by the shortest way from the previous one, then proceeds as
// MakeRotationKeys.
void MakeRotationKeysFromOrientations(RotationKey* keys, uint32_t count, bool closed);

// The unit quaternion of a turn by `angle` radians about `axis` (normalised
// here; a zero axis gives no rotation).
Quat QuatFromAxisAngle(const Vec3& axis, float angle);

// Extra half-turns of the slerp between two rotation keys: whole turns of
// the angle difference, truncated toward zero.
float RotationSpins(float angle0, float angle1);
