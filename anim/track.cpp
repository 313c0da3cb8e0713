// Keyframe track evaluation: key search, ease curve, Hermite segments and
// spherical quadrangle interpolation for rotations.
#include "anim/track.h"
#include <cmath>
#include "scene/scene.h"

// Eases t in [0, 1] in three pieces: a quadratic rise over the first a, a straight middle, and a
// quadratic landing over the last b. The pieces meet at equal slopes of 2k. Example with a = b =
// 0.5: k = 1, so t = 0.25 gives 0.125 and t = 0.75 gives 0.875.
float Ease(float t, float a, float b)
{
    double sum = (double)a + b;
    if (sum == 0.0) return t;
    // When a + b exceeds 1, both shrink in proportion. For example, 0.8 and 0.4 become about 0.667
    // and 0.333.
    if (sum > 1.0) {
        a = (float)(a / sum);
        b = (float)(b / sum);
    }
    // If either ease is zero on its own, the whole curve stays linear.
    if (b == 0.0f || a == 0.0f) return t;
    double k = 1.0 / (2.0 - a - b);
    if (t < a) return (float)(k / a * t * t);
    if (t < 1.0 - b) return (float)(k * (2.0 * t - a));
    double u = 1.0 - t;
    return (float)(1.0 - k / b * u * u);
}

namespace {

// Wraps a looping frame into one period. A loop of length 0 would divide by
// zero; such a track plays unwrapped.
float WrapFrame(const Track* track, float f)
{
    if (track->loop != 0 && f != 0.0f && track->loopLength != 0)
        f = (float)std::fmod((double)f, (double)track->loopLength);
    return f;
}

// Finds the segment whose end key is the first key at or after f.
template <typename Key> uint32_t FindKey(Track* track, float f)
{
    const Key* keys = static_cast<const Key*>(track->keys);
    // lastKey holds the previous result. Frames that rise from call to call are then scanned
    // forward from it rather than from key 0.
    if (track->lastKey >= track->keyCount) track->lastKey = 0;
    uint32_t i = track->lastKey;
    // A frame before the cached key restarts the scan at 0. A frame lying exactly on key i + 1
    // stays in segment i, which then gives t = 1.
    if ((double)keys[i].frame > f) i = 0;
    while (i < track->keyCount - 1 && (double)keys[i + 1].frame < f) i++;
    track->lastKey = i;
    return i;
}

// For a frame inside segment i, the eased parameter; false when the value of
// key i itself applies (last key, or before the first).
template <typename Key> bool SegmentParameter(const Track* track, uint32_t i, float f, float& s)
{
    const Key* keys = static_cast<const Key*>(track->keys);
    // f can lie before key i only when i is 0, that is, before the first key.
    if (i == track->keyCount - 1 || f < (double)keys[i].frame) return false;
    // Key frames are floats, but the span is truncated to whole frames. Example: keys at 10 and 20
    // with f = 15 give t = 0.5.
    int32_t span = (int32_t)(keys[i + 1].frame - keys[i].frame);
    // Two keys on one frame: the segment has no length, its end applies.
    float t = span == 0 ? 1.0f : (float)(((double)f - keys[i].frame) / span);
    s = Ease(t, keys[i].easeFrom, keys[i + 1].easeTo);
    return true;
}

struct Hermite { double h1, h2, h3, h4; };

// Cubic Hermite basis. At s = 0 only h1 is 1, and at s = 1 only h2 is 1, so the curve passes
// through both key values. h3 and h4 weight the out and in tangents.
Hermite HermiteWeights(float s)
{
    float s2 = s * s;
    float s3 = s2 * s;
    return {2.0 * s3 - 3.0 * s2 + 1.0, 3.0 * s2 - 2.0 * s3, (double)s3 - 2.0 * s2 + s, (double)s3 - s2};
}

float Mix(const Hermite& h, float v0, float v1, float out0, float in1)
{
    return (float)(h.h1 * v0 + h.h2 * v1 + h.h3 * out0 + h.h4 * in1);
}

bool Usable(const Track* track) { return track != nullptr && track->keyCount != 0 && track->keys != nullptr; }

}  // namespace

void EvaluateFloatTrack(Track* track, float& out, float frame)
{
    if (!Usable(track)) return;
    float f = WrapFrame(track, frame);
    // fmod keeps the sign, so a negative frame stays negative even on a looping track, and out is
    // left untouched.
    if (f < 0.0f) return;
    uint32_t i = FindKey<FloatKey>(track, f);
    const FloatKey* keys = static_cast<const FloatKey*>(track->keys);
    float s;
    if (!SegmentParameter<FloatKey>(track, i, f, s)) {
        out = keys[i].value;
        return;
    }
    const FloatKey& a = keys[i];
    const FloatKey& b = keys[i + 1];
    out = Mix(HermiteWeights(s), a.value, b.value, a.outTangent, b.inTangent);
}

void EvaluateVectorTrack(Track* track, Vec3& out, float frame)
{
    if (!Usable(track)) return;
    float f = WrapFrame(track, frame);
    if (f < 0.0f) return;
    uint32_t i = FindKey<VectorKey>(track, f);
    const VectorKey* keys = static_cast<const VectorKey*>(track->keys);
    float s;
    if (!SegmentParameter<VectorKey>(track, i, f, s)) {
        out = keys[i].value;
        return;
    }
    const VectorKey& a = keys[i];
    const VectorKey& b = keys[i + 1];
    Hermite h = HermiteWeights(s);
    out.x = Mix(h, a.value.x, b.value.x, a.outTangent.x, b.inTangent.x);
    out.y = Mix(h, a.value.y, b.value.y, a.outTangent.y, b.inTangent.y);
    out.z = Mix(h, a.value.z, b.value.z, a.outTangent.z, b.inTangent.z);
}

void EvaluateRotationTrack(Track* track, Quat& out, float frame)
{
    if (!Usable(track)) return;
    float f = WrapFrame(track, frame);
    if (f < 0.0f) return;
    uint32_t i = FindKey<RotationKey>(track, f);
    const RotationKey* keys = static_cast<const RotationKey*>(track->keys);
    float s;
    if (!SegmentParameter<RotationKey>(track, i, f, s)) {
        out = keys[i].orientation;
        return;
    }
    const RotationKey& k0 = keys[i];
    const RotationKey& k1 = keys[i + 1];
    float spins = RotationSpins(k0.angle, k1.angle);
    Quat a, b;
    // One slerp runs between the keys and one between their control quaternions. The two are then
    // slerped by 2s(1 - s), which is 0 at both keys and 0.5 at s = 0.5.
    QuatSlerp(k0.orientation, k1.orientation, spins, s, a);
    QuatSlerp(k0.outControl, k1.inControl, spins, s, b);
    QuatSlerp(a, b, 0.0f, (float)(2.0 * s * (1.0 - s)), out);
}

uint32_t EvaluateStepTrack(Track* track, float frame)
{
    if (!Usable(track)) return 0;
    float f = WrapFrame(track, frame);
    const StepKey* keys = static_cast<const StepKey*>(track->keys);
    // Unlike the other evaluators, a negative frame is not rejected here. Any frame before the
    // first key gives 0.
    if ((double)keys[0].frame > f) return 0;
    return keys[FindKey<StepKey>(track, f)].value;
}

int EvaluateMorphTrack(Track* track, MorphResult& out, float frame)
{
    // The track's loop does not wrap the frame here.
    if (!Usable(track) || frame < 0.0f) return 0;
    float f = frame;
    uint32_t i = FindKey<MorphKey>(track, f);
    const MorphKey* keys = static_cast<const MorphKey*>(track->keys);
    auto object = [track](uint32_t index) -> SceneObject* {
        // Either noObject or a track without morph objects gives a null object.
        if (index == noObject || track->morphObjects == nullptr) return nullptr;
        return track->morphObjects + index;
    };
    float s;
    if (!SegmentParameter<MorphKey>(track, i, f, s)) {
        // Off a segment the blend is 1, meaning fully the key's object. At key 0, from and to are
        // the same object.
        out.from = object(keys[i == 0 ? 0 : i - 1].object);
        out.to = object(keys[i].object);
        out.blend = 1.0f;
        return 1;
    }
    out.from = object(keys[i].object);
    out.to = object(keys[i + 1].object);
    out.blend = s;
    return 1;
}
