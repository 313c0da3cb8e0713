// Modifier deformations through a turned, moved, unevenly scaled gizmo, for
// every kind and working axis. The expected points come from the turns
// written out by hand below (not from the engine's matrix routines).
#include <gtest/gtest.h>
#include <bit>
#include <cmath>
#include "anim/update.h"

namespace {

struct P { double x, y, z; };

// Gizmo: q = (2 py + 1, -0.5 px - 2, 4 pz + 3). Its rows are orthogonal with
// squared lengths 4, 0.25 and 16, so it is its own kind of test for the inverse.
P Gizmo(P p) { return {2 * p.y + 1, -0.5 * p.x - 2, 4 * p.z + 3}; }
P GizmoInverse(P q) { return {-2 * (q.y + 2), 0.5 * (q.x - 1), 0.25 * (q.z - 3)}; }

void SetGizmo(Modifier& m)
{
    const float rows[3][4] = {{0, 2, 0, 1}, {-0.5f, 0, 0, -2}, {0, 0, 4, 3}};
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 4; k++) m.gizmo.m[i][k] = rows[i][k];
}

// Quarter turns by hand: Rx(90) (x, y, z) -> (x, -z, y); Ry(90) -> (z, y, -x);
// Ry(-90) -> (-z, y, x); Rz(90) -> (-y, x, z).
P Rx90(P p) { return {p.x, -p.z, p.y}; }
P Rx90Inv(P p) { return {p.x, p.z, -p.y}; }
P Rz(P p, double deg)
{
    const double a = deg * M_PI / 180, c = std::cos(a), s = std::sin(a);
    return {c * p.x - s * p.y, s * p.x + c * p.y, p.z};
}

// The turn that brings working axis w onto z. Bend: w 0 is Rz(90) after Ry(90),
// i.e. (x, y, z) -> (-y, z, -x); w 1 is Rx(90); then Rz(-direction).
P BendTurn(P p, int w, double direction)
{
    if (w == 0) p = {-p.y, p.z, -p.x};
    else if (w == 1) p = Rx90(p);
    return Rz(p, -direction);
}
P BendTurnInv(P p, int w, double direction)
{
    p = Rz(p, direction);
    if (w == 0) return {-p.z, -p.x, p.y};
    if (w == 1) return Rx90Inv(p);
    return p;
}
// Taper and stretch: w 0 is Ry(-90), w 1 is Rx(90).
P TaperTurn(P p, int w)
{
    if (w == 0) return {-p.z, p.y, p.x};
    if (w == 1) return Rx90(p);
    return p;
}
P TaperTurnInv(P p, int w)
{
    if (w == 0) return {p.z, p.y, -p.x};
    if (w == 1) return Rx90Inv(p);
    return p;
}

// Bounds with a different extent per axis: x 2, y 4, z 1.
constexpr Vec3 lo = {0.5f, -1, 2}, hi = {2.5f, 3, 3};
double Extent(int w) { return w == 0 ? 2 : w == 1 ? 4 : 1; }
double Low(int w) { return w == 0 ? 0.5 : w == 1 ? -1 : 2; }
// The tool's axis 1 and 2 are exchanged; anything above 2 behaves as axis 2.
int Working(uint32_t axis) { return axis == 0 ? 0 : axis == 1 ? 2 : 1; }

Modifier Make(uint32_t kind, uint32_t axis, float p0, float p1, uint32_t p3 = 0, uint32_t p4 = 0)
{
    Modifier m{};
    m.kind = kind;
    SetGizmo(m);
    m.boundsMin = lo;
    m.boundsMax = hi;
    m.params[0] = p0;
    m.params[1] = p1;
    m.params[2] = std::bit_cast<float>(axis);
    m.params[3] = std::bit_cast<float>(p3);
    m.params[4] = std::bit_cast<float>(p4);
    return m;
}

const P points[] = {{-6, -1.5, -0.625}, {1, 2, 3}, {-0.5, 0.25, -1.75}, {3, -2, 0.5}};

void Check(const Modifier& m, P (*want)(const Modifier&, P), const char* what)
{
    for (const P& p : points) {
        const Vec3 in = {(float)p.x, (float)p.y, (float)p.z};
        Vec3 out;
        if (m.kind == 1) DeformBend(&m, &in, &out, 1);
        if (m.kind == 2) DeformTaper(&m, &in, &out, 1);
        if (m.kind == 3) DeformStretch(&m, &in, &out, 1);
        const P e = want(m, p);
        const double tol = 2e-4 * (1 + std::fabs(e.x) + std::fabs(e.y) + std::fabs(e.z));
        EXPECT_NEAR(out.x, e.x, tol) << what << " axis " << std::bit_cast<uint32_t>(m.params[2]) << " p " << p.x;
        EXPECT_NEAR(out.y, e.y, tol) << what << " axis " << std::bit_cast<uint32_t>(m.params[2]) << " p " << p.x;
        EXPECT_NEAR(out.z, e.z, tol) << what << " axis " << std::bit_cast<uint32_t>(m.params[2]) << " p " << p.x;
    }
}

P WantBend(const Modifier& m, P p)
{
    const int w = Working(std::bit_cast<uint32_t>(m.params[2]));
    const double a = m.params[0] * M_PI / 180, r = Extent(w) / a;
    P q = BendTurn(Gizmo(p), w, m.params[1]);
    const double th = M_PI - q.z / r;
    q = {(std::cos(th) + 1) * r - q.x * std::cos(th), q.y, (r - q.x) * std::sin(th)};
    return GizmoInverse(BendTurnInv(q, w, m.params[1]));
}

P WantTaper(const Modifier& m, P p)
{
    const int w = Working(std::bit_cast<uint32_t>(m.params[2]));
    const uint32_t effect = std::bit_cast<uint32_t>(m.params[3]);
    P q = TaperTurn(Gizmo(p), w);
    double t = q.z / Extent(w);
    if (std::bit_cast<uint32_t>(m.params[4])) t = std::fabs(t);
    const double g = 1 + t * (m.params[0] + (1 - t) * m.params[1]);
    if (effect != 1) q.x *= g;
    if (effect != 0) q.y *= g;
    return GizmoInverse(TaperTurnInv(q, w));
}

P WantStretch(const Modifier& m, P p)
{
    const int w = Working(std::bit_cast<uint32_t>(m.params[2]));
    const double s = m.params[0], amp = m.params[1];
    const double k = amp >= 0 ? amp + 1 : 1 / (1 - amp);
    const double e = s >= 0 ? s + 1 : -1 / (s - 1);
    const double g = s >= 0 ? 1 / (k * s + 1) : 1 - k * s;
    P q = TaperTurn(Gizmo(p), w);
    const double u = (q.z - Low(w)) / Extent(w);
    const double h = 1 + 4 * (1 - g) * (u * u - u);
    q = {q.x * h, q.y * h, q.z * e};
    return GizmoInverse(TaperTurnInv(q, w));
}

// One point per kind worked out in full by hand, so the helpers above are not
// the only witness. Gizmo as above, bounds x 2, y 4, z 1.
TEST(Modifiers, HandWorkedPoints)
{
    struct Case { uint32_t kind, axis; float p0, p1; uint32_t p3, p4; Vec3 in, want; };
    // Bend axis 0, 90 degrees, direction 90: the turns make (x, y, z) -> (z, y, -x);
    // G(-6, -1.5, -0.625) = (-2, 1, 0.5) -> (0.5, 1, 2): q.z = E = 2, theta = pi/2,
    // R = 4/pi: (R, 1, R - 0.5) -> back (0.5 - R, 1, R) -> Gi = (-6, -0.25 - R/2, R/4 - 0.75).
    const float r = 4 / (float)M_PI;
    // Taper axis 1 (working z), amount 1, curve 0, effect 2: G(1, 2, 0.25) =
    // (5, -2.5, 4): t = 4, g = 5 -> (25, -12.5, 4) -> Gi = (21, 12, 0.25).
    // Stretch axis 2 (working y, Rx(90)), stretch 1, amplify 0: G(1, 0, -0.75) =
    // (1, -2.5, 0) -> (1, 0, -2.5): u = (-2.5 + 1) / 4 = -0.375, g = 0.5,
    // h = 1 + 2 (0.140625 + 0.375) = 2.03125, e = 2 -> (2.03125, 0, -5)
    // -> Rx90 inverse (2.03125, -5, 0) -> Gi = (6, 0.515625, -0.75).
    const Case cases[] = {
        {1, 0, 90, 90, 0, 0, {-6, -1.5f, -0.625f}, {-6, -0.25f - r / 2, r / 4 - 0.75f}},
        {2, 1, 1, 0, 2, 0, {1, 2, 0.25f}, {21, 12, 0.25f}},
        {3, 2, 1, 0, 0, 0, {1, 0, -0.75f}, {6, 0.515625f, -0.75f}},
    };
    for (const Case& c : cases) {
        Modifier m = Make(c.kind, c.axis, c.p0, c.p1, c.p3, c.p4);
        Vec3 out;
        if (c.kind == 1) DeformBend(&m, &c.in, &out, 1);
        if (c.kind == 2) DeformTaper(&m, &c.in, &out, 1);
        if (c.kind == 3) DeformStretch(&m, &c.in, &out, 1);
        EXPECT_NEAR(out.x, c.want.x, 1e-4) << c.kind;
        EXPECT_NEAR(out.y, c.want.y, 1e-4) << c.kind;
        EXPECT_NEAR(out.z, c.want.z, 1e-4) << c.kind;
    }
}

TEST(Modifiers, BendEveryAxisWithDirection)
{
    struct Case { uint32_t axis; float angle, direction; };
    const Case cases[] = {{0, 60, 30}, {1, 60, 30}, {2, 60, 30}, {7, 60, 30}, {0, -45, -120}, {2, 120, 200}};
    for (const Case& c : cases) Check(Make(1, c.axis, c.angle, c.direction), WantBend, "bend");
}

TEST(Modifiers, TaperEveryAxisAndEffect)
{
    struct Case { uint32_t axis, effect, symmetric; float amount, curve; };
    const Case cases[] = {
        {0, 2, 0, 0.5f, 0.8f}, {1, 2, 0, 0.5f, 0.8f}, {2, 2, 0, 0.5f, 0.8f}, {5, 2, 0, 0.5f, 0.8f},
        {0, 0, 1, -0.3f, 0.6f}, {2, 1, 1, 0.7f, -0.2f}, {1, 0, 0, 0, 1.5f},
    };
    for (const Case& c : cases) Check(Make(2, c.axis, c.amount, c.curve, c.effect, c.symmetric), WantTaper, "taper");
}

TEST(Modifiers, StretchEveryAxisAndSign)
{
    struct Case { uint32_t axis; float stretch, amplify; };
    const Case cases[] = {{0, 0.5f, 0.3f}, {1, 0.5f, 0.3f}, {2, 0.5f, 0.3f}, {3, 0.5f, 0.3f},
                          {0, -0.5f, -1}, {2, -0.25f, 2}, {1, 2, -0.5f}};
    for (const Case& c : cases) Check(Make(3, c.axis, c.stretch, c.amplify), WantStretch, "stretch");
}

}   // namespace
