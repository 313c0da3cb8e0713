/*
 * Checks how key tangents and rotation keys are built and then played back. Float keys get TCB
 * tangents, which are tested against worked values, natural ends, even speed, smoothness and a
 * closed loop; vector keys must match their components done as floats. Rotation keys are built
 * from axis-angle turns or from orientations, and are checked for orientation at each key, smooth
 * turning, spin direction and the loop seam. Each Track only points at its vector's keys, so the
 * vector must outlive the track and must not be resized. Rotations are compared in the local
 * double quaternion Q.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "anim/track.h"
#include "scene/tangents.h"

namespace {

// Every field left out starts at zero, including the tangents that MakeFloatTangents fills.
FloatKey FKey(uint32_t frame, float value, float tension = 0, float continuity = 0, float bias = 0)
{
    FloatKey k = {};
    k.frame = frame;
    k.value = value;
    k.tension = tension;
    k.continuity = continuity;
    k.bias = bias;
    return k;
}

// The track borrows keys.data() without copying it. loop is set only when a loop length is given,
// so 0 means an open track.
template <typename Key> Track MakeTrack(std::vector<Key>& keys, uint32_t loopLength = 0)
{
    Track t = {};
    t.loop = loopLength != 0;
    t.loopLength = loopLength;
    t.keyCount = (uint32_t)keys.size();
    t.keys = keys.data();
    return t;
}

float Eval(Track& t, float f)
{
    float out = 0;
    EvaluateFloatTrack(&t, out, f);
    return out;
}

// Speed per frame just before and just after a frame.
void Speeds(Track& t, float f, float& before, float& after)
{
    // These are one-sided differences over a hundredth of a frame, so the later tolerances allow
    // for the curve's bend.
    const float h = 0.01f;
    before = (Eval(t, f) - Eval(t, f - h)) / h;
    after = (Eval(t, f + h) - Eval(t, f)) / h;
}

TEST(FloatTangents, KnownValues)
{
    // Equal spacing: the mean of the neighbouring changes; unequal spacing
    // scales in and out so the speed per frame agrees.
    std::vector<FloatKey> keys = {FKey(0, 0), FKey(10, 1), FKey(30, 3)};
    // false makes this an open track, so the end keys get the natural-end tangents checked below.
    MakeFloatTangents(keys.data(), 3, false);
    EXPECT_FLOAT_EQ(keys[1].inTangent, 1.0f);    // 1.5 * 2 * 10 / 30
    EXPECT_FLOAT_EQ(keys[1].outTangent, 2.0f);   // 1.5 * 2 * 20 / 30
    // Natural ends: 1.5 g - 0.5 of the neighbour's tangent.
    EXPECT_FLOAT_EQ(keys[0].outTangent, 1.5f * 1 - 0.5f * 1);
    EXPECT_FLOAT_EQ(keys[2].inTangent, 1.5f * 2 - 0.5f * 2);

    // Tension 1 stops at the key; continuity makes in and out differ.
    std::vector<FloatKey> tcb = {FKey(0, 0), FKey(10, 1, 1), FKey(20, 3), FKey(30, 0, 0, 0.5f), FKey(40, 1)};
    MakeFloatTangents(tcb.data(), 5, false);
    EXPECT_EQ(tcb[1].inTangent, 0.0f);
    EXPECT_EQ(tcb[1].outTangent, 0.0f);
    // g1 = -3, g2 = 1: in = 0.75 g1 + 0.25 g2, out = 0.25 g1 + 0.75 g2.
    EXPECT_FLOAT_EQ(tcb[3].inTangent, -2.0f);
    // Worked: 0.25 x -3 + 0.75 x 1 = 0.
    EXPECT_FLOAT_EQ(tcb[3].outTangent, 0.0f);
    // Bias 1 takes the whole change from before the key.
    std::vector<FloatKey> biased = {FKey(0, 0), FKey(10, 4, 0, 0, 1), FKey(20, 5)};
    MakeFloatTangents(biased.data(), 3, false);
    // Worked: the change is 4 before the key and 1 after it, with equal spacing; bias 1 gives both
    // tangents the 4.
    EXPECT_FLOAT_EQ(biased[1].inTangent, 4.0f);
    EXPECT_FLOAT_EQ(biased[1].outTangent, 4.0f);

    std::vector<FloatKey> one = {FKey(5, 2)};
    // A single key has no neighbours, so its tangents stay 0. A null array with count 0 must
    // simply return.
    MakeFloatTangents(one.data(), 1, false);
    EXPECT_EQ(one[0].inTangent, 0.0f);
    MakeFloatTangents(nullptr, 0, false);
}

TEST(FloatTangents, EvenSpeedGivesAStraightLine)
{
    // Each value is its frame plus 1, with gaps of 7, 13, 1 and 29 frames. Only scaling the
    // tangents by the spacing keeps the speed at 1 everywhere.
    std::vector<FloatKey> keys = {FKey(0, 1), FKey(7, 8), FKey(20, 21), FKey(21, 22), FKey(50, 51)};
    MakeFloatTangents(keys.data(), (uint32_t)keys.size(), false);
    Track t = MakeTrack(keys);
    for (float f = 0; f <= 50; f += 0.5f) EXPECT_NEAR(Eval(t, f), f + 1, 2e-5) << f;
}

TEST(FloatTangents, PassesThroughKeysWithoutKinks)
{
    std::vector<FloatKey> keys = {FKey(0, 0), FKey(12, 5), FKey(20, -3), FKey(45, 2), FKey(50, 2.5f), FKey(80, -1)};
    MakeFloatTangents(keys.data(), (uint32_t)keys.size(), false);
    Track t = MakeTrack(keys);
    for (const FloatKey& k : keys) EXPECT_FLOAT_EQ(Eval(t, (float)k.frame), k.value) << k.frame;
    for (size_t i = 1; i + 1 < keys.size(); i++) {
        float before, after;
        Speeds(t, (float)keys[i].frame, before, after);
        // The allowance of 0.02 plus 1% of the speed covers the error of the finite differences.
        EXPECT_NEAR(before, after, 0.02f + 0.01f * std::fabs(after)) << keys[i].frame;
    }
    // No jumps between keys: small steps change the value a little.
    float previous = Eval(t, 0);
    for (float f = 0.1f; f <= 80; f += 0.1f) {
        float v = Eval(t, f);
        // Steps of 0.1 frame on this curve stay well under 0.2; a jump between keys would exceed
        // that.
        EXPECT_LT(std::fabs(v - previous), 0.2f) << f;
        previous = v;
    }
}

TEST(FloatTangents, ClosedLoopHasNoKinkAtTheSeam)
{
    std::vector<FloatKey> keys = {FKey(0, 0), FKey(10, 4), FKey(25, -2), FKey(40, 0)};
    // The last key repeats the first value at frame 40, and the loop length is 40.
    MakeFloatTangents(keys.data(), 4, true);
    Track t = MakeTrack(keys, 40);
    const float h = 0.01f;
    float end = (Eval(t, 40) - Eval(t, 40 - h)) / h;
    float start = (Eval(t, h) - Eval(t, 0)) / h;
    EXPECT_NEAR(end, start, 0.02f);
    // Frame 50 wraps to frame 10, whose key value is 4.
    EXPECT_NEAR(Eval(t, 40 + 10), 4.0f, 1e-6);
}

TEST(VectorTangents, ComponentsMatchFloatTangents)
{
    const uint32_t frames[] = {0, 5, 17, 30};
    const float xs[] = {1, -2, 4, 0}, ys[] = {0, 0, 3, 3}, zs[] = {9, 8, 7, 1};
    std::vector<VectorKey> keys(4);
    std::vector<FloatKey> fx(4), fy(4), fz(4);
    for (int i = 0; i < 4; i++) {
        keys[i] = {};
        keys[i].frame = frames[i];
        keys[i].value = {xs[i], ys[i], zs[i]};
        keys[i].tension = 0.2f;
        keys[i].bias = -0.3f;
        fx[i] = FKey(frames[i], xs[i], 0.2f, 0, -0.3f);
        fy[i] = FKey(frames[i], ys[i], 0.2f, 0, -0.3f);
        fz[i] = FKey(frames[i], zs[i], 0.2f, 0, -0.3f);
    }
    MakeVectorTangents(keys.data(), 4, false);
    MakeFloatTangents(fx.data(), 4, false);
    MakeFloatTangents(fy.data(), 4, false);
    MakeFloatTangents(fz.data(), 4, false);
    // Exact equality is required, so each component of a vector key must get the same arithmetic
    // as a float key with the same tension and bias.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(keys[i].inTangent.x, fx[i].inTangent);
        EXPECT_EQ(keys[i].outTangent.y, fy[i].outTangent);
        EXPECT_EQ(keys[i].outTangent.z, fz[i].outTangent);
    }
}

// --- rotations ---

struct Q { double w, x, y, z; };

// Quaternion product in double; Mul(a, b) is b followed by a.
Q Mul(Q a, Q b)
{
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

// Normalises the axis. A zero axis would divide by zero, so callers skip zero angles.
Q Turn(Vec3 axis, double angle)
{
    double l = std::sqrt((double)axis.x * axis.x + (double)axis.y * axis.y + (double)axis.z * axis.z);
    double s = std::sin(angle / 2) / l;
    return {std::cos(angle / 2), axis.x * s, axis.y * s, axis.z * s};
}

// Normalises the float quaternion, so comparisons do not depend on its stored length.
Q FromQuat(Quat q)
{
    double n = std::sqrt((double)q.w * q.w + (double)q.x * q.x + (double)q.y * q.y + (double)q.z * q.z);
    return {q.w / n, q.x / n, q.y / n, q.z / n};
}

// The angle of the rotation that takes a to b (q and -q are one rotation).
double AngleBetween(Q a, Q b)
{
    // fmin keeps a rounding overshoot above 1 from turning acos into NaN.
    double d = std::fabs(a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z);
    return 2 * std::acos(std::fmin(1.0, d));
}

Q EvalRotation(Track& t, float f)
{
    Quat out = {1, 0, 0, 0};
    EvaluateRotationTrack(&t, out, f);
    return FromQuat(out);
}

struct Turning { uint32_t frame; Vec3 axis; float angle; };

// Each turn is relative to the key before it. MakeRotationKeys fills in the orientations and
// rewrites the angle and axis, as the checks below show.
std::vector<RotationKey> TurnKeys(const std::vector<Turning>& turns)
{
    std::vector<RotationKey> keys(turns.size());
    for (size_t i = 0; i < turns.size(); i++) {
        keys[i] = {};
        keys[i].frame = turns[i].frame;
        keys[i].axis = turns[i].axis;
        keys[i].angle = turns[i].angle;
    }
    MakeRotationKeys(keys.data(), (uint32_t)keys.size(), false);
    return keys;
}

// Samples the track finely: every step turns a little, and the turning speed
// has no jump at the keys.
void ExpectSmooth(Track& t, const std::vector<RotationKey>& keys, double maxStep)
{
    // maxStep bounds the turn per 0.05-frame step. Speeds at a key may differ by 0.01 plus 3%.
    const float h = 0.05f;
    const float last = (float)keys.back().frame;
    Q previous = EvalRotation(t, 0);
    for (float f = h; f <= last; f += h) {
        Q q = EvalRotation(t, f);
        EXPECT_LT(AngleBetween(previous, q), maxStep) << f;
        previous = q;
    }
    for (size_t i = 1; i + 1 < keys.size(); i++) {
        float f = (float)keys[i].frame;
        double before = AngleBetween(EvalRotation(t, f - h), EvalRotation(t, f)) / h;
        double after = AngleBetween(EvalRotation(t, f), EvalRotation(t, f + h)) / h;
        EXPECT_NEAR(before, after, 0.01 + 0.03 * after) << f;
    }
}

TEST(RotationKeys, PlayBackThroughTheTurnsSmoothly)
{
    // The cases include a turn of 7.5 radians (more than one spin), a negative turn and a zero
    // turn about a zero axis.
    const std::vector<Turning> turns = {
        {0, {1, 0, 0}, 0.3f}, {10, {0, 1, 0}, 1.2f}, {30, {0, 0, 1}, 7.5f},
        {40, {1, 1, 0}, -2.0f}, {55, {0, 0, 0}, 0}, {70, {0.2f, -1, 0.4f}, 0.8f},
    };
    std::vector<RotationKey> keys = TurnKeys(turns);
    // Orientations accumulate the turns in the parent's space.
    Q expected = {1, 0, 0, 0};
    for (size_t i = 0; i < turns.size(); i++) {
        // Each new turn is applied after the accumulated one. Zero turns are skipped because their
        // axis is zero.
        if (turns[i].angle != 0) expected = Mul(Turn(turns[i].axis, turns[i].angle), expected);
        EXPECT_LT(AngleBetween(FromQuat(keys[i].orientation), expected), 1e-5) << i;
    }
    // Angles accumulate and never fall; the backward turn is stored forward.
    EXPECT_FLOAT_EQ(keys[3].angle, 0.3f + 1.2f + 7.5f + 2.0f);
    EXPECT_FLOAT_EQ(keys[3].axis.x, -std::sqrt(0.5f));
    // Keys 1 and 2 carry accumulated angles of 1.5 and 9.0.
    EXPECT_EQ(RotationSpins(keys[1].angle, keys[2].angle), 1.0f);
    // The zero turn at key 4 leaves the accumulated angle unchanged.
    EXPECT_EQ(keys[4].angle, keys[3].angle);

    Track t = MakeTrack(keys);
    for (const RotationKey& k : keys) {
        Q at = EvalRotation(t, (float)k.frame);
        EXPECT_LT(AngleBetween(at, FromQuat(k.orientation)), 1e-3) << k.frame;
    }
    ExpectSmooth(t, keys, 0.1);
}

TEST(RotationKeys, SpinsTurnTheWholeWayInTheRightDirection)
{
    // These angles reach past one and two whole turns in both directions. The summed signed turn
    // must equal the key's angle, so a long turn is not taken the short way.
    for (float angle : {7.5f, -7.5f, 3.5f, -14.0f}) {
        std::vector<RotationKey> keys = TurnKeys({{0, {0, 0, 1}, 0}, {40, {0, 0, 1}, angle}});
        Track t = MakeTrack(keys);
        // Add up the signed turn about z, sample by sample.
        double total = 0;
        Q previous = EvalRotation(t, 0);
        // The bound 40.001 keeps the float steps from stopping short of frame 40.
        for (float f = 0.1f; f <= 40.001f; f += 0.1f) {
            Q q = EvalRotation(t, f);
            // q times previous's conjugate is the rotation from previous to q. Flipping it to w >=
            // 0 makes 2 atan2(z, w) its small signed angle about z.
            Q step = Mul(q, {previous.w, -previous.x, -previous.y, -previous.z});
            if (step.w < 0) step = {-step.w, -step.x, -step.y, -step.z};
            total += 2 * std::atan2(step.z, step.w);
            // The x and y parts must stay near zero, so the rotation never leaves the z axis.
            EXPECT_LT(std::fabs(step.x) + std::fabs(step.y), 1e-5);
            previous = q;
        }
        EXPECT_NEAR(total, angle, 1e-3) << angle;
    }
}

TEST(RotationKeys, FromOrientationsAndClosedLoop)
{
    // A loop: four keys that come back to the start.
    std::vector<RotationKey> keys(5);
    // The last orientation equals the first, so the loop closes.
    const Q qs[] = {Turn({0, 0, 1}, 0.0), Turn({1, 2, 0}, 1.0), Mul(Turn({0, 1, 0}, 1.3), Turn({1, 0, 0}, 0.4)),
                    Turn({1, -1, 1}, -0.9), Turn({0, 0, 1}, 0.0)};
    for (int i = 0; i < 5; i++) {
        keys[i] = {};
        // Frames are 0, 12, 29, 36 and 48, so the spacing is uneven around key 2.
        keys[i].frame = (uint32_t)(i * 12 + (i == 2 ? 5 : 0));
        keys[i].orientation = {(float)qs[i].w, (float)qs[i].x, (float)qs[i].y, (float)qs[i].z};
    }
    MakeRotationKeysFromOrientations(keys.data(), 5, true);
    for (int i = 0; i < 5; i++) EXPECT_LT(AngleBetween(FromQuat(keys[i].orientation), qs[i]), 1e-5) << i;
    // From orientations, each step between keys may be at most pi, and 3.1416 allows for rounding.
    for (int i = 1; i < 5; i++) EXPECT_LE(keys[i].angle - keys[i - 1].angle, 3.1416f);   // the short way
    // The loop length equals the last key's frame.
    Track t = MakeTrack(keys, 48);
    ExpectSmooth(t, keys, 0.05);
    // Across the seam the turning speed carries on.
    const float h = 0.05f;
    double before = AngleBetween(EvalRotation(t, 48 - h), EvalRotation(t, 48)) / h;
    // The turning speed just before frame 48 must match the speed just after frame 0.
    double after = AngleBetween(EvalRotation(t, 0), EvalRotation(t, h)) / h;
    EXPECT_NEAR(before, after, 0.01 + 0.03 * after);
}

TEST(RotationKeys, AxisAngleQuaternion)
{
    // The axis of length 2 is normalised. A quarter turn about z gives w = z = sqrt(0.5).
    Quat q = QuatFromAxisAngle({0, 0, 2}, piFloat / 2);
    EXPECT_NEAR(q.w, std::sqrt(0.5f), 1e-7);
    EXPECT_NEAR(q.z, std::sqrt(0.5f), 1e-7);
    // A zero axis gives the identity rotation rather than NaN.
    q = QuatFromAxisAngle({0, 0, 0}, 1);
    EXPECT_EQ(q.w, 1.0f);
}

}  // namespace
