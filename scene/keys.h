// Keyframe records and tracks. Key records have the exact layout of the SCN
// file, so a track's keys are read straight out of the file.
#pragma once
#include <cstdint>
#include "core/math.h"

struct SceneObject;

#pragma pack(push, 4)
struct FloatKey {
    uint32_t frame; float tension, continuity, bias, easeTo, easeFrom;
    float value, inTangent, outTangent;
};
struct VectorKey {
    uint32_t frame; float tension, continuity, bias, easeTo, easeFrom;
    Vec3 value, inTangent, outTangent;
};
struct RotationKey {
    uint32_t frame; float tension, continuity, bias, easeTo, easeFrom;
    float angle; Vec3 axis; Quat inControl, outControl, orientation;
};
struct StepKey { uint32_t frame; uint32_t value; };
// In the file `object` is the id of a SceneObject; the reader replaces it by
// the object's index in the scene's `objects` (noObject when no object has it).
struct MorphKey {
    uint32_t frame; float tension, continuity, bias, easeTo, easeFrom;
    uint32_t object;
};
#pragma pack(pop)
static_assert(sizeof(FloatKey) == 36 && sizeof(VectorKey) == 60 && sizeof(RotationKey) == 88 &&
              sizeof(StepKey) == 8 && sizeof(MorphKey) == 28);
constexpr uint32_t noObject = 0xFFFFFFFFu;

struct Track {
    uint32_t loopLength;
    uint32_t loop;
    uint32_t keyCount;
    uint32_t lastKey;
    void* keys;                 // FloatKey[], VectorKey[], ... by the track's kind
    SceneObject* morphObjects;  // morph tracks only: the scene's objects array
};
