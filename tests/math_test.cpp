/*
 * Checks the 3x4 matrix, quaternion and vector routines of core/math.h against hand-worked cases:
 * which way rotations turn, the order in which products apply, inverses of scaled and degenerate
 * matrices, slerp with extra spins, and vectors of zero length. Many tests also pass one object as
 * both input and output and require the same bits as with separate storage. Pose builds test
 * matrices by rotating identity about X, Y and Z in turn, then writing the translation column
 * directly.
 */
#include <gtest/gtest.h>
#include <cmath>
#include "core/math.h"

namespace {

Matrix34 Identity()
{
    Matrix34 m;
    MatrixIdentity(m);
    return m;
}

// Column 3 is included, so any translation left in m fails too.
void ExpectIdentity(const Matrix34& m, float tolerance)
{
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++) EXPECT_NEAR(m.m[r][c], r == c ? 1.0f : 0.0f, tolerance) << r << "," << c;
}

void ExpectVec(const Vec3& v, float x, float y, float z, float tolerance = 1e-6f)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

// A rotation by three angles, translated.
Matrix34 Pose(float ax, float ay, float az, Vec3 t)
{
    Matrix34 m = Identity();
    MatrixRotateX(m, m, ax);
    MatrixRotateY(m, m, ay);
    MatrixRotateZ(m, m, az);
    // The translation is written after the rotations so they do not turn it, as the
    // translated-rotation check below shows they would.
    m.m[0][3] = t.x;
    m.m[1][3] = t.y;
    m.m[2][3] = t.z;
    return m;
}

TEST(Matrix, RotationsAreRightHandedAndApplyAfterM)
{
    // rotate takes input, output and angle; in is mapped to out by a quarter turn.
    struct Case { void (*rotate)(const Matrix34&, Matrix34&, float); Vec3 in, out; };
    const Case cases[] = {
        {MatrixRotateX, {0, 1, 0}, {0, 0, 1}},   // y towards z
        {MatrixRotateY, {0, 0, 1}, {1, 0, 0}},   // z towards x
        {MatrixRotateZ, {1, 0, 0}, {0, 1, 0}},   // x towards y
    };
    for (const Case& c : cases) {
        Matrix34 m;
        // A quarter turn: for X, (0,1,0) must land on (0,0,1), which is right-handed.
        c.rotate(Identity(), m, piFloat / 2);
        Vec3 p;
        TransformPoint(m, c.in, p);
        ExpectVec(p, c.out.x, c.out.y, c.out.z);
    }
    // Rotating a translated matrix turns its translation as well.
    Matrix34 t = Identity();
    t.m[1][3] = 2;
    // Translation (0,2,0) turned a quarter about X becomes (0,0,2), so y goes to 0 and z to 2.
    MatrixRotateX(t, t, piFloat / 2);
    EXPECT_NEAR(t.m[1][3], 0, 1e-6);
    EXPECT_NEAR(t.m[2][3], 2, 1e-6);
}

TEST(Matrix, MultiplyAppliesRightOperandFirstAndMayAlias)
{
    Matrix34 a = Pose(0.3f, 0, 0, {1, 0, 0});
    Matrix34 b = Pose(0, 0.7f, 0.2f, {0, 5, -2});
    Matrix34 ab;
    MatrixMultiply(a, b, ab);
    const Vec3 p = {0.5f, -1.5f, 2.0f};
    Vec3 viaB, expected, got;
    TransformPoint(b, p, viaB);
    TransformPoint(a, viaB, expected);
    TransformPoint(ab, p, got);
    // Applying ab once must match b then a; 1e-5 allows for the different rounding of two
    // transforms against one.
    ExpectVec(got, expected.x, expected.y, expected.z, 1e-5f);
    Matrix34 aliased = a;
    // Output aliasing the left operand must give exactly ab, hence EXPECT_EQ rather than a
    // tolerance.
    MatrixMultiply(aliased, b, aliased);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++) EXPECT_EQ(aliased.m[r][c], ab.m[r][c]);
}

TEST(Matrix, InvertGivesIdentityForRotationsTranslationAndUnevenScale)
{
    Matrix34 rotation = Pose(0.4f, -1.1f, 2.3f, {1, 2, 3});
    Matrix34 scaled;   // rows orthogonal but of lengths 2, 0.5 and 3
    Matrix34 s;
    MatrixScale({2.0f, 0.5f, 3.0f}, s);
    // s applied after rotation scales each output row, so unit rows become 2, 0.5 and 3 long.
    MatrixMultiply(s, rotation, scaled);
    for (const Matrix34& m : {rotation, scaled}) {
        Matrix34 inverse, product;
        MatrixInvert(m, inverse);
        // Both inverse*m and m*inverse are checked, since a one-sided inverse would pass only one
        // of them.
        MatrixMultiply(inverse, m, product);
        ExpectIdentity(product, 2e-6f);
        MatrixMultiply(m, inverse, product);
        ExpectIdentity(product, 2e-6f);
        Matrix34 inPlace = m;
        MatrixInvert(inPlace, inPlace);
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 4; c++) EXPECT_EQ(inPlace.m[r][c], inverse.m[r][c]);
    }
}

TEST(Matrix, InvertOfZeroRowIsIdentity)
{
    Matrix34 m = Pose(0.3f, 0.2f, 0.1f, {4, 5, 6});
    // A zero row makes m singular; the inverse must then be exactly identity, with tolerance 0.
    m.m[1][0] = m.m[1][1] = m.m[1][2] = 0;
    Matrix34 out;
    MatrixInvert(m, out);
    ExpectIdentity(out, 0);
}

TEST(Matrix, NormaliseRowsKeepsZeroRowAndTranslation)
{
    // Row 0 has length 5, so it becomes (0.6,0,0.8); row 2 has length 2, so it becomes (0,-1,0);
    // column 3 is untouched.
    Matrix34 m = {{{3, 0, 4, 7}, {0, 0, 0, 8}, {0, -2, 0, 9}}};
    Matrix34 out;
    MatrixNormaliseRows(m, out);
    const Matrix34 expected = {{{0.6f, 0, 0.8f, 7}, {0, 0, 0, 8}, {0, -1, 0, 9}}};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++) EXPECT_FLOAT_EQ(out.m[r][c], expected.m[r][c]);
}

TEST(Matrix, TranslateThenIsRTimesTranslation)
{
    Matrix34 r = Pose(0.5f, 0.25f, -0.75f, {1, -2, 3});
    const Vec3 p = {4, 5, 6};
    Matrix34 t = Identity();
    t.m[0][3] = p.x;
    t.m[1][3] = p.y;
    t.m[2][3] = p.z;
    Matrix34 expected, got;
    MatrixMultiply(r, t, expected);
    // got must equal r*T(p): p is applied first, so got's translation is r's rotation of p plus
    // r's own translation.
    MatrixTranslateThen(p, r, got);
    for (int i = 0; i < 3; i++)
        for (int c = 0; c < 4; c++) EXPECT_NEAR(got.m[i][c], expected.m[i][c], 1e-5);
    Vec3 v = {1, 1, 1};
    // got and r share their rotation part, so with translation ignored the results match with zero
    // tolerance.
    RotateVector(got, v, v);   // no translation, aliasing allowed
    Vec3 w;
    RotateVector(r, {1, 1, 1}, w);
    ExpectVec(v, w.x, w.y, w.z, 0);
}

TEST(Quat, ToMatrixTurnsAboutItsAxis)
{
    const float h = std::sqrt(0.5f);
    Matrix34 m;
    // Components run w, x, y, z: half angle pi/4 about z, a quarter turn that takes x to y.
    QuatToMatrix({h, 0, 0, h}, m);   // a quarter turn about z
    Vec3 p;
    TransformPoint(m, {1, 0, 0}, p);
    ExpectVec(p, 0, 1, 0);
    EXPECT_EQ(m.m[0][3], 0.0f);
    QuatToMatrix({h, h, 0, 0}, m);   // about x: y goes to z
    TransformPoint(m, {0, 1, 0}, p);
    ExpectVec(p, 0, 0, 1);
}

TEST(Quat, SlerpWithItselfIsExactForEveryT)
{
    // A unit quaternion, since every component is 0.5 in size.
    const Quat q = {0.5f, 0.5f, -0.5f, 0.5f};
    for (float t : {0.0f, 0.1f, 0.5f, 0.9f, 1.0f}) {
        Quat out;
        QuatSlerp(q, q, 0, t, out);
        EXPECT_FLOAT_EQ(out.w, q.w);
        EXPECT_FLOAT_EQ(out.x, q.x);
        EXPECT_FLOAT_EQ(out.y, q.y);
        EXPECT_FLOAT_EQ(out.z, q.z);
    }
}

TEST(Quat, SlerpOfOppositesIsLinearThroughZero)
{
    const Quat q = {1, 0, 0, 0}, minus = {-1, 0, 0, 0};
    Quat out;
    // Dot product -1: at t = 0.5 the result is exactly zero in w; at 0.25 it is 0.75*1 + 0.25*(-1)
    // = 0.5.
    QuatSlerp(q, minus, 0, 0.5f, out);
    EXPECT_EQ(out.w, 0.0f);
    QuatSlerp(q, minus, 0, 0.25f, out);
    EXPECT_FLOAT_EQ(out.w, 0.5f);
}

TEST(Quat, SlerpFollowsStoredArcAndSpins)
{
    // q1 a turn of 0.8 about z; the quaternion angle is 0.4.
    const Quat q0 = {1, 0, 0, 0};
    const Quat q1 = {std::cos(0.4f), 0, 0, std::sin(0.4f)};
    // halfAngle is the expected angle of the result about z; each spin adds pi to the half angle,
    // one full turn of rotation.
    struct Case { float spins, t, halfAngle; };
    const Case cases[] = {
        {0, 0.5f, 0.2f},
        {0, 1.0f, 0.4f},
        {1, 0.5f, 0.5f * (0.4f + piFloat)},   // an extra turn, played half way
        {1, 1.0f, 0.4f + piFloat},            // ends on -q1, the same rotation
        {2, 0.25f, 0.25f * (0.4f + 2 * piFloat)},
    };
    for (const Case& c : cases) {
        Quat out;
        QuatSlerp(q0, q1, c.spins, c.t, out);
        EXPECT_NEAR(out.w, std::cos(c.halfAngle), 2e-6) << c.spins << " " << c.t;
        EXPECT_NEAR(out.z, std::sin(c.halfAngle), 2e-6) << c.spins << " " << c.t;
        EXPECT_NEAR(out.x, 0, 1e-7);
    }
    // No sign flip for a negative dot product: the long way round.
    const Quat far = {-q1.w, -q1.x, -q1.y, -q1.z};
    Quat out;
    QuatSlerp(q0, far, 0, 0.5f, out);
    // The angle between q0 and -q1 is pi - 0.4; halfway along it, z comes out negative because -q1
    // has z = -sin 0.4.
    const float theta = std::acos(-std::cos(0.4f));
    EXPECT_NEAR(out.w, std::cos(theta / 2), 2e-6);
    EXPECT_NEAR(out.z, -std::sin(theta / 2), 2e-6);
}

TEST(Vector, OperationsTable)
{
    // |a| = sqrt(1+4+4) = 3, |b| = sqrt(16+36+4) = sqrt(56), and a.b = 4+12+4 = 20.
    const Vec3 a = {1, 2, 2}, b = {4, 6, 2}, zero = {0, 0, 0};
    Vec3 out;
    VecAdd(a, b, out);
    ExpectVec(out, 5, 8, 4, 0);
    VecSubtract(b, a, out);
    ExpectVec(out, 3, 4, 0, 0);
    EXPECT_EQ(VecLength(a), 3.0f);
    // The length of a zero vector is required to be 1, not 0.
    EXPECT_EQ(VecLength(zero), 1.0f);
    VecNormalise(a, out);
    ExpectVec(out, 1 / 3.0f, 2 / 3.0f, 2 / 3.0f);
    VecNormalise(zero, out);
    ExpectVec(out, 0, 0, 0, 0);
    VecNegate(a, out);
    ExpectVec(out, -1, -2, -2, 0);
    VecInterpolate(a, b, 0.5f, out);
    ExpectVec(out, 2.5f, 4, 2, 0);
    EXPECT_EQ(VecDot(a, b), 20.0f);
    EXPECT_FLOAT_EQ(VecCosine(a, b), 20.0f / (3.0f * std::sqrt(56.0f)));
    EXPECT_EQ(VecCosine(zero, a), 0.0f);
    // (a-b) = (1,0,0) and (c-b) = (0,1,0), whose cross product is (0,0,1).
    VecTriangleNormal({1, 0, 0}, {0, 0, 0}, {0, 1, 0}, out);   // (a-b) x (c-b)
    ExpectVec(out, 0, 0, 1, 0);
    Vec3 alias = a;
    VecAdd(alias, alias, alias);
    ExpectVec(alias, 2, 4, 4, 0);
}

}  // namespace
