#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "anim/track.h"
#include "scene/scene.h"

namespace {

FloatKey FKey(uint32_t frame, float value, float in = 0, float out = 0)
{
    FloatKey k = {};
    k.frame = frame;
    k.value = value;
    k.inTangent = in;
    k.outTangent = out;
    return k;
}

template <typename Key> Track MakeTrack(std::vector<Key>& keys, uint32_t loop = 0, uint32_t loopLength = 0)
{
    Track t = {};
    t.loop = loop;
    t.loopLength = loopLength;
    t.keyCount = (uint32_t)keys.size();
    t.keys = keys.data();
    return t;
}

float Eval(Track* t, float frame, float start = -99.0f)
{
    float out = start;
    EvaluateFloatTrack(t, out, frame);
    return out;
}

TEST(Ease, Table)
{
    struct Case { float t, a, b, expected; };
    const Case cases[] = {
        {0.3f, 0, 0, 0.3f},            // no ease
        {0.3f, 0.5f, 0, 0.3f},         // only one end eases: none
        {0.3f, 0, 0.5f, 0.3f},
        {0.25f, 0.5f, 0.5f, 0.125f},   // k = 1: 2 t^2
        {0.75f, 0.5f, 0.5f, 0.875f},
        {0.25f, 1, 1, 0.125f},         // a + b > 1 is scaled to a sum of 1
        {0.5f, 0.2f, 0.2f, 0.5f},      // the linear middle
        {0.1f, 0.2f, 0.2f, 0.03125f},  // (k / a) t^2 with k = 1 / 1.6
        {1.0f, 0.2f, 0.3f, 1.0f},
        {0.0f, 0.2f, 0.3f, 0.0f},
        // Unequal ends, k = 1 / 1.4: the start eases with a, the end with b.
        {0.1f, 0.2f, 0.4f, 0.25f / 7},         // (k / a) t^2
        {0.1f, 0.4f, 0.2f, 0.125f / 7},
        {0.5f, 0.2f, 0.4f, 4.0f / 7},          // k (2t - a)
        {0.5f, 0.4f, 0.2f, 3.0f / 7},
        {0.9f, 0.2f, 0.4f, 1 - 0.125f / 7},    // 1 - (k / b) (1 - t)^2
        {0.9f, 0.4f, 0.2f, 1 - 0.25f / 7},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(Ease(c.t, c.a, c.b), c.expected) << c.t << " " << c.a << " " << c.b;
}

TEST(FloatTrack, AbsentTrackNegativeFrameAndEmptyLeaveOutput)
{
    std::vector<FloatKey> keys = {FKey(0, 5), FKey(10, 7)};
    Track looping = MakeTrack(keys, 1, 100);
    Track empty = MakeTrack(keys);
    empty.keyCount = 0;
    EXPECT_EQ(Eval(nullptr, 5), -99.0f);
    EXPECT_EQ(Eval(&empty, 5), -99.0f);
    EXPECT_EQ(Eval(&looping, -1), -99.0f);   // even though the track loops
    EXPECT_EQ(Eval(&looping, -250), -99.0f);
}

TEST(FloatTrack, OneKeyAndBeforeFirstKey)
{
    std::vector<FloatKey> one = {FKey(20, 3.5f)};
    Track t = MakeTrack(one);
    for (float f : {0.0f, 19.9f, 20.0f, 1000.0f}) EXPECT_EQ(Eval(&t, f), 3.5f) << f;
    std::vector<FloatKey> two = {FKey(20, 3.5f, 1, 1), FKey(30, 9, 1, 1)};
    Track u = MakeTrack(two);
    EXPECT_EQ(Eval(&u, 4), 3.5f);
    EXPECT_EQ(Eval(&u, 30), 9.0f);
    EXPECT_EQ(Eval(&u, 31), 9.0f);
}

TEST(FloatTrack, HermiteMixAndExactKeyValues)
{
    std::vector<FloatKey> keys = {FKey(0, 2, 0, 4), FKey(10, 6, 8, 0)};
    Track t = MakeTrack(keys);
    // s = 0.5: h1 = h2 = 0.5, h3 = 0.125, h4 = -0.125.
    EXPECT_FLOAT_EQ(Eval(&t, 5), 0.5f * 2 + 0.5f * 6 + 0.125f * 4 - 0.125f * 8);
    EXPECT_EQ(Eval(&t, 10), 6.0f);
    EXPECT_EQ(Eval(&t, 0), 2.0f);
    // With ease on both ends the parameter is eased first.
    keys[0].easeFrom = 0.5f;
    keys[1].easeTo = 0.5f;
    t.lastKey = 0;
    const float s = 0.125f, s2 = s * s, s3 = s2 * s;   // Ease(0.25, 0.5, 0.5)
    const float expected = (2 * s3 - 3 * s2 + 1) * 2 + (3 * s2 - 2 * s3) * 6 + (s3 - 2 * s2 + s) * 4 + (s3 - s2) * 8;
    EXPECT_NEAR(Eval(&t, 2.5f), expected, 1e-6);
}

// A segment eases out of its first key with that key's easeFrom and into its
// second key with that key's easeTo; the other two ease values of the pair
// belong to the neighbouring segments. Values i at key i with all tangents 1
// make the Hermite mix i + s, and a morph track's blend is s itself.
TEST(Tracks, SegmentEaseTakesEaseFromOfStartAndEaseToOfEnd)
{
    const float easeTo[3] = {0.9f, 0.4f, 0.3f}, easeFrom[3] = {0.2f, 0.1f, 0.7f};
    std::vector<FloatKey> floats;
    std::vector<MorphKey> morphs(3);
    std::vector<SceneObject> objects(3);
    for (uint32_t i = 0; i < 3; i++) {
        floats.push_back(FKey(10 * i, (float)i, 1, 1));
        morphs[i] = {};
        morphs[i].frame = 10 * i;
        morphs[i].object = i;
        floats[i].easeTo = morphs[i].easeTo = easeTo[i];
        floats[i].easeFrom = morphs[i].easeFrom = easeFrom[i];
    }
    Track ft = MakeTrack(floats);
    Track mt = MakeTrack(morphs);
    mt.morphObjects = objects.data();
    struct Case { float frame; int segment; float s; };
    const Case cases[] = {
        // keys 0 to 1: a = 0.2, b = 0.4, k = 1 / 1.4
        {1, 0, 0.25f / 7},        // t = 0.1: (k / a) t^2
        {5, 0, 4.0f / 7},         // t = 0.5: k (2t - a)
        {9, 0, 1 - 0.125f / 7},   // t = 0.9: 1 - (k / b) (1 - t)^2
        // keys 1 to 2: a = 0.1, b = 0.3, k = 1 / 1.6
        {10.5f, 1, 0.015625f},    // t = 0.05
        {15, 1, 0.5625f},
        {19, 1, 1 - 0.0625f / 3},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(Eval(&ft, c.frame), c.segment + c.s, 1e-5) << c.frame;
        MorphResult r = {};
        ASSERT_EQ(EvaluateMorphTrack(&mt, r, c.frame), 1);
        EXPECT_EQ(r.from, &objects[c.segment]) << c.frame;
        EXPECT_NEAR(r.blend, c.s, 1e-6) << c.frame;
    }
}

TEST(FloatTrack, SearchWrapsLoopsAndRestarts)
{
    std::vector<FloatKey> keys;
    for (uint32_t i = 0; i <= 10; i++) keys.push_back(FKey(i * 10, (float)i * i));
    Track t = MakeTrack(keys, 1, 100);
    EXPECT_EQ(Eval(&t, 250), Eval(&t, 50));
    EXPECT_EQ(Eval(&t, 250), 25.0f);
    EXPECT_EQ(Eval(&t, 90), 81.0f);
    EXPECT_EQ(t.lastKey, 8u);   // the segment that ends on key 9
    EXPECT_EQ(Eval(&t, 10), 1.0f);
    EXPECT_EQ(t.lastKey, 0u);
    t.lastKey = 77;             // out of range: searched from the start
    EXPECT_EQ(Eval(&t, 30), 9.0f);
    EXPECT_EQ(t.lastKey, 2u);
    t.loopLength = 0;           // a loop without a length plays unwrapped
    EXPECT_EQ(Eval(&t, 250), 100.0f);
}

TEST(FloatTrack, KeysOnOneFrameGiveFiniteValues)
{
    std::vector<FloatKey> keys = {FKey(0, 1), FKey(10, 2), FKey(10, 3), FKey(20, 4)};
    Track t = MakeTrack(keys);
    EXPECT_EQ(Eval(&t, 10), 2.0f);   // the segment that ends on the first key at 10
    t.lastKey = 1;                   // the segment between the two keys at 10: no length
    EXPECT_EQ(Eval(&t, 10), 3.0f);
    EXPECT_GT(Eval(&t, 10.5f), 3.0f);
}

TEST(VectorTrack, ComponentsMixLikeFloats)
{
    VectorKey a = {}, b = {};
    a.frame = 0;
    a.value = {1, 2, 3};
    a.outTangent = {1, 0, -1};
    b.frame = 10;
    b.value = {3, 2, 1};
    b.inTangent = {2, 2, 2};
    std::vector<VectorKey> keys = {a, b};
    Track t = MakeTrack(keys);
    Vec3 out = {-1, -1, -1};
    EvaluateVectorTrack(&t, out, 5);
    EXPECT_FLOAT_EQ(out.x, 0.5f * 1 + 0.5f * 3 + 0.125f * 1 - 0.125f * 2);
    EXPECT_FLOAT_EQ(out.y, 2 - 0.25f);
    EXPECT_FLOAT_EQ(out.z, 2 - 0.125f - 0.25f);
    EvaluateVectorTrack(&t, out, 10);
    EXPECT_EQ(out.x, 3.0f);
    Vec3 untouched = {-1, -1, -1};
    EvaluateVectorTrack(&t, untouched, -0.5f);
    EXPECT_EQ(untouched.x, -1.0f);
}

TEST(StepTrack, ValueHoldsUntilAfterNextKeyFrame)
{
    std::vector<StepKey> keys = {{0, 0}, {10, 1}, {20, 7}};
    Track t = MakeTrack(keys);
    struct Case { float frame; uint32_t value; };
    const Case cases[] = {{0, 0}, {10, 0}, {10.1f, 1}, {20, 1}, {20.5f, 7}, {500, 7}, {-1, 0}};
    for (const Case& c : cases) EXPECT_EQ(EvaluateStepTrack(&t, c.frame), c.value) << c.frame;
    std::vector<StepKey> late = {{5, 3}};
    Track u = MakeTrack(late);
    EXPECT_EQ(EvaluateStepTrack(&u, 2), 0u);   // before the first key
    EXPECT_EQ(EvaluateStepTrack(&u, 6), 3u);
    EXPECT_EQ(EvaluateStepTrack(nullptr, 6), 0u);
    Track looping = MakeTrack(keys, 1, 30);
    EXPECT_EQ(EvaluateStepTrack(&looping, 45), 1u);   // frame 15
}

TEST(RotationTrack, SpinsFromAngleDifference)
{
    struct Case { float a0, a1, spins; };
    const Case cases[] = {{0, 7, 1}, {0, -7, -1}, {0, 6, 0}, {0, -6, 0}, {1, 14, 2}, {3, 3, 0}, {0, 12.6f, 2}};
    for (const Case& c : cases) EXPECT_EQ(RotationSpins(c.a0, c.a1), c.spins) << c.a0 << " " << c.a1;
}

RotationKey RKey(uint32_t frame, float angle, Quat q)
{
    RotationKey k = {};
    k.frame = frame;
    k.angle = angle;
    k.axis = {0, 0, 1};
    k.orientation = k.inControl = k.outControl = q;
    return k;
}

Quat AboutZ(float angle) { return {std::cos(angle / 2), 0, 0, std::sin(angle / 2)}; }

TEST(RotationTrack, KeysAndSpinningSegment)
{
    // A turn of 7 about z: one whole turn plus 7 - 2 pi.
    std::vector<RotationKey> keys = {RKey(0, 0, AboutZ(0)), RKey(10, 7, AboutZ(7 - 2 * piFloat))};
    Track t = MakeTrack(keys);
    Quat out = {9, 9, 9, 9};
    EvaluateRotationTrack(&t, out, -1);
    EXPECT_EQ(out.w, 9.0f);
    EvaluateRotationTrack(&t, out, 0);
    EXPECT_EQ(out.w, 1.0f);
    EvaluateRotationTrack(&t, out, 20);
    EXPECT_EQ(out.w, keys[1].orientation.w);
    for (float f : {2.5f, 5.0f, 7.5f}) {
        EvaluateRotationTrack(&t, out, f);
        float angle = 7 * f / 10;   // played at constant speed with these controls
        Quat expected = AboutZ(angle);
        // q and -q are one rotation.
        float sign = out.w * expected.w + out.z * expected.z < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(sign * out.w, expected.w, 1e-5) << f;
        EXPECT_NEAR(sign * out.z, expected.z, 1e-5) << f;
    }
}

TEST(MorphTrack, FromToAndBlend)
{
    std::vector<SceneObject> objects(3);
    std::vector<MorphKey> keys(3);
    for (uint32_t i = 0; i < 3; i++) {
        keys[i] = {};
        keys[i].frame = 10 + 10 * i;
        keys[i].object = i;
    }
    Track t = MakeTrack(keys, 1, 5);   // the loop flag is ignored
    t.morphObjects = objects.data();
    struct Case { float frame; int from, to; float blend; };
    const Case cases[] = {
        {5, 0, 0, 1},        // before the first key
        {10, 0, 1, 0},       // on the first key: its segment at the start
        {15, 0, 1, 0.5f},
        {20, 0, 1, 1},
        {25, 1, 2, 0.5f},
        {35, 1, 2, 1},       // after the last key
    };
    for (const Case& c : cases) {
        MorphResult r = {};
        ASSERT_EQ(EvaluateMorphTrack(&t, r, c.frame), 1) << c.frame;
        EXPECT_EQ(r.from, &objects[c.from]) << c.frame;
        EXPECT_EQ(r.to, &objects[c.to]) << c.frame;
        EXPECT_FLOAT_EQ(r.blend, c.blend) << c.frame;
    }
    MorphResult r = {};
    EXPECT_EQ(EvaluateMorphTrack(&t, r, -1), 0);
    EXPECT_EQ(EvaluateMorphTrack(nullptr, r, 1), 0);
    EXPECT_EQ(r.from, nullptr);
}

}  // namespace
