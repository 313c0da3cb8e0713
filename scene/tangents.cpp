// Kochanek-Bartels key tangents, made to match the evaluators: Hermite
// segments with tangents in whole-segment units, and for rotations the
// spinning slerp plus spherical quadrangle controls. Worked in double,
// stored in single precision.
#include "scene/tangents.h"
#include <cmath>
#include <vector>

float RotationSpins(float angle0, float angle1)
{
    double d = (double)angle1 - angle0;
    double turns = d * (double)0.15915494f;
    return (float)(d > 0 ? std::floor(turns) : std::ceil(turns));
}

namespace {

struct V3 { double x, y, z; };
struct Q4 { double w, x, y, z; };

V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
double Length(V3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

Q4 Multiply(Q4 a, Q4 b)
{
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

// exp of the pure quaternion (0, v): a turn by 2|v| about v.
Q4 Exp(V3 v)
{
    double l = Length(v);
    if (l == 0.0) return {1, 0, 0, 0};
    double k = std::sin(l) / l;
    return {std::cos(l), v.x * k, v.y * k, v.z * k};
}

Quat ToQuat(Q4 q) { return {(float)q.w, (float)q.x, (float)q.y, (float)q.z}; }

// The Kochanek-Bartels weights of the two neighbouring differences, already
// scaled for unequal spacing: in = gin1 g1 + gin2 g2, out = gout1 g1 + gout2 g2.
struct Weights { double in1, in2, out1, out2; };

Weights KbWeights(float tension, float continuity, float bias, double framesBefore, double framesAfter)
{
    double t = tension, c = continuity, b = bias;
    double sum = framesBefore + framesAfter;
    double inScale = sum > 0 ? 2.0 * framesBefore / sum : 1.0;
    double outScale = sum > 0 ? 2.0 * framesAfter / sum : 1.0;
    return {(1 - t) * (1 + c) * (1 + b) / 2 * inScale, (1 - t) * (1 - c) * (1 - b) / 2 * inScale,
            (1 - t) * (1 - c) * (1 + b) / 2 * outScale, (1 - t) * (1 + c) * (1 - b) / 2 * outScale};
}

// Tangents of a spline through values p (vectors of 3; floats use x only).
// g[k] is the change over segment k (k to k + 1). Fills in[] and out[].
template <typename Key>
void SplineTangents(const Key* keys, uint32_t n, const std::vector<V3>& g, bool closed, std::vector<V3>& in,
                    std::vector<V3>& out)
{
    in.assign(n, V3{0, 0, 0});
    out.assign(n, V3{0, 0, 0});
    if (n < 2) return;
    bool wrap = closed && n > 2;
    auto span = [&](uint32_t k) { return (double)keys[k + 1].frame - (double)keys[k].frame; };
    for (uint32_t i = 0; i < n; i++) {
        bool hasBefore = i > 0 || wrap, hasAfter = i < n - 1 || wrap;
        if (!hasBefore || !hasAfter) continue;
        uint32_t before = i > 0 ? i - 1 : n - 2;     // segment ending at i
        uint32_t after = i < n - 1 ? i : 0;          // segment starting at i
        Weights w = KbWeights(keys[i].tension, keys[i].continuity, keys[i].bias, span(before), span(after));
        in[i] = g[before] * w.in1 + g[after] * w.in2;
        out[i] = g[before] * w.out1 + g[after] * w.out2;
    }
    if (wrap) return;
    // Natural ends: no curvature at the first and the last key.
    double t0 = 1.0 - keys[0].tension, t1 = 1.0 - keys[n - 1].tension;
    if (n == 2) {
        out[0] = g[0] * t0;
        in[1] = g[0] * t1;
    } else {
        out[0] = (g[0] * 1.5 - in[1] * 0.5) * t0;
        in[n - 1] = (g[n - 2] * 1.5 - out[n - 2] * 0.5) * t1;
    }
    in[0] = out[0];
    out[n - 1] = in[n - 1];
}

// Turns whole multiples of a full turn as the evaluator counts them.
double WholeTurns(double angle) { return std::floor(angle * (double)0.15915494f); }

}  // namespace

Quat QuatFromAxisAngle(const Vec3& axis, float angle)
{
    V3 a = {axis.x, axis.y, axis.z};
    double l = Length(a);
    if (l == 0.0) return {1, 0, 0, 0};
    return ToQuat(Exp(a * (angle / (2.0 * l))));
}

void MakeFloatTangents(FloatKey* keys, uint32_t count, bool closed)
{
    std::vector<V3> g, in, out;
    for (uint32_t k = 0; k + 1 < count; k++) g.push_back({(double)keys[k + 1].value - keys[k].value, 0, 0});
    SplineTangents(keys, count, g, closed, in, out);
    for (uint32_t i = 0; i < count; i++) {
        keys[i].inTangent = (float)in[i].x;
        keys[i].outTangent = (float)out[i].x;
    }
}

void MakeVectorTangents(VectorKey* keys, uint32_t count, bool closed)
{
    std::vector<V3> g, in, out;
    for (uint32_t k = 0; k + 1 < count; k++) {
        const Vec3& a = keys[k].value;
        const Vec3& b = keys[k + 1].value;
        g.push_back({(double)b.x - a.x, (double)b.y - a.y, (double)b.z - a.z});
    }
    SplineTangents(keys, count, g, closed, in, out);
    for (uint32_t i = 0; i < count; i++) {
        keys[i].inTangent = {(float)in[i].x, (float)in[i].y, (float)in[i].z};
        keys[i].outTangent = {(float)out[i].x, (float)out[i].y, (float)out[i].z};
    }
}

// Orientations compose in the parent's space: q[i] = turn(i) x q[i - 1]. A
// segment then plays exp(s V) x q[i] with V = (turn angle / 2) axis, spins
// included, and the squad controls are placed so that the segment leaves and
// reaches its keys with the Kochanek-Bartels angular velocities.
void MakeRotationKeys(RotationKey* keys, uint32_t count, bool closed)
{
    if (count == 0) return;
    std::vector<Q4> q(count);
    std::vector<V3> g;   // V of segment k, in the parent's space
    Q4 previous = {1, 0, 0, 0};
    float accumulated = 0.0f;
    for (uint32_t i = 0; i < count; i++) {
        RotationKey& key = keys[i];
        V3 axis = {key.axis.x, key.axis.y, key.axis.z};
        double length = Length(axis);
        double turn = key.angle;
        if (length == 0.0 || turn == 0.0 || !std::isfinite(turn)) {
            axis = {0, 0, 1};
            turn = 0.0;
        } else {
            axis = axis * (1.0 / length);
        }
        // A backward turn is a forward turn about the opposite axis, so that
        // accumulated angles never fall and spins are never negative.
        if (turn < 0) {
            turn = -turn;
            axis = axis * -1.0;
        }
        double spins = 0;
        if (i == 0) {
            accumulated = (float)turn;
        } else {
            // Store an accumulated angle whose difference gives the evaluator
            // exactly the whole turns meant.
            spins = WholeTurns(turn);
            float next = (float)((double)accumulated + turn);
            for (int tries = 0; tries < 64; tries++) {
                double got = RotationSpins(accumulated, next);
                if (got == spins) break;
                next = std::nextafter(next, got < spins ? INFINITY : -INFINITY);
            }
            accumulated = next;
        }
        double rest = turn - spins * 2.0 * (double)piFloat;
        Q4 r = Exp(axis * (rest / 2.0));
        q[i] = Multiply(r, previous);
        previous = q[i];
        if (i > 0) g.push_back(axis * (turn / 2.0));
        key.angle = accumulated;
        key.axis = {(float)axis.x, (float)axis.y, (float)axis.z};
        key.orientation = ToQuat(q[i]);
    }
    std::vector<V3> in, out;
    SplineTangents(keys, count, g, closed, in, out);
    for (uint32_t i = 0; i < count; i++) {
        // Key 0's incoming and the last key's outgoing control are never used.
        keys[i].inControl = keys[i].outControl = keys[i].orientation;
        if (i > 0) keys[i].inControl = ToQuat(Multiply(Exp((g[i - 1] - in[i]) * 0.5), q[i]));
        if (i + 1 < count) keys[i].outControl = ToQuat(Multiply(Exp((out[i] - g[i]) * 0.5), q[i]));
    }
}

void MakeRotationKeysFromOrientations(RotationKey* keys, uint32_t count, bool closed)
{
    Q4 previous = {1, 0, 0, 0};
    for (uint32_t i = 0; i < count; i++) {
        const Quat& o = keys[i].orientation;
        Q4 q = {o.w, o.x, o.y, o.z};
        double n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
        q = n == 0.0 ? Q4{1, 0, 0, 0} : Q4{q.w / n, q.x / n, q.y / n, q.z / n};
        // The turn from the previous orientation, the short way round.
        Q4 r = Multiply(q, {previous.w, -previous.x, -previous.y, -previous.z});
        if (r.w < 0) r = {-r.w, -r.x, -r.y, -r.z};
        V3 axis = {r.x, r.y, r.z};
        double s = Length(axis);
        keys[i].angle = (float)(2.0 * std::atan2(s, r.w));
        keys[i].axis = {(float)axis.x, (float)axis.y, (float)axis.z};
        previous = q;
    }
    MakeRotationKeys(keys, count, closed);
}
