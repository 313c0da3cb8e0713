// Vectors, matrices and quaternions. Intermediates are carried in double and
// rounded to single precision where a value is stored.
#include "core/math.h"
#include <cmath>

void MatrixIdentity(Matrix34& out)
{
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++) out.m[r][c] = r == c ? 1.0f : 0.0f;
}

void MatrixCopy(const Matrix34& m, Matrix34& out) { out = m; }

void MatrixScale(const Vec3& s, Matrix34& out)
{
    MatrixIdentity(out);
    out.m[0][0] = s.x;
    out.m[1][1] = s.y;
    out.m[2][2] = s.z;
}

// Treats both as 4 x 4 with the implied bottom row (0 0 0 1), so applying out to a point is
// applying b first, then a.
void MatrixMultiply(const Matrix34& a, const Matrix34& b, Matrix34& out)
{
    // Built in r and copied at the end, so out may be the same object as a or b.
    Matrix34 r;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 4; j++) {
            double sum = (double)a.m[i][0] * b.m[0][j] + (double)a.m[i][1] * b.m[1][j] +
                         (double)a.m[i][2] * b.m[2][j];
            // b's implied bottom row reaches only the translation column, adding a's translation
            // once; a = translate (1,0,0) and b = identity give out translation (1,0,0).
            if (j == 3) sum += a.m[i][3];
            r.m[i][j] = (float)sum;
        }
    out = r;
}

// out = R x m for a rotation R given by its three rows.
static void RotateBy(const double rot[3][3], const Matrix34& m, Matrix34& out)
{
    // A temporary lets out alias m; the translation column is rotated too, so the whole transform
    // turns about the origin.
    Matrix34 r;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 4; j++)
            r.m[i][j] = (float)(rot[i][0] * m.m[0][j] + rot[i][1] * m.m[1][j] + rot[i][2] * m.m[2][j]);
    out = r;
}

// A positive angle turns +Y toward +Z; MatrixRotateY turns +Z toward +X and MatrixRotateZ turns +X
// toward +Y, each applied after m.
void MatrixRotateX(const Matrix34& m, Matrix34& out, float angle)
{
    double c = std::cos((double)angle), s = std::sin((double)angle);
    const double rot[3][3] = {{1, 0, 0}, {0, c, -s}, {0, s, c}};
    RotateBy(rot, m, out);
}

void MatrixRotateY(const Matrix34& m, Matrix34& out, float angle)
{
    double c = std::cos((double)angle), s = std::sin((double)angle);
    const double rot[3][3] = {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
    RotateBy(rot, m, out);
}

void MatrixRotateZ(const Matrix34& m, Matrix34& out, float angle)
{
    double c = std::cos((double)angle), s = std::sin((double)angle);
    const double rot[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
    RotateBy(rot, m, out);
}

// Exact for mutually orthogonal rows of any lengths: row i of the result is
// column i divided by the squared length of the row it came from.
void MatrixInvert(const Matrix34& m, Matrix34& out)
{
    // Copied first so that out may alias m. With rows (2 0 0 | 4), (0 1 0 | 0), (0 0 1 | 0) the
    // lengths are 4, 1, 1, and row 0 of the result is (0.5 0 0 | -2), which undoes x' = 2x + 4.
    const Matrix34 src = m;
    double lengths[3];
    for (int k = 0; k < 3; k++) {
        lengths[k] = (double)src.m[k][0] * src.m[k][0] + (double)src.m[k][1] * src.m[k][1] +
                     (double)src.m[k][2] * src.m[k][2];
        // A zero row has no inverse by this method, so identity is returned rather than dividing
        // by zero.
        if (lengths[k] == 0.0) {
            MatrixIdentity(out);
            return;
        }
    }
    Matrix34 r;
    for (int i = 0; i < 3; i++) {
        for (int k = 0; k < 3; k++) r.m[i][k] = (float)(src.m[k][i] / lengths[k]);
        // The inverse translation is minus the new 3 x 3 row i times the old translation.
        r.m[i][3] = (float)-((double)r.m[i][0] * src.m[0][3] + (double)r.m[i][1] * src.m[1][3] +
                             (double)r.m[i][2] * src.m[2][3]);
    }
    out = r;
}

void MatrixNormaliseRows(const Matrix34& m, Matrix34& out)
{
    // Starts from a copy, so the translation column and any zero-length row come through
    // unchanged.
    Matrix34 r = m;
    for (int i = 0; i < 3; i++) {
        double n = std::sqrt((double)m.m[i][0] * m.m[i][0] + (double)m.m[i][1] * m.m[i][1] +
                             (double)m.m[i][2] * m.m[i][2]);
        if (n == 0.0) continue;
        double inv = 1.0 / n;
        for (int c = 0; c < 3; c++) r.m[i][c] = (float)(m.m[i][c] * inv);
    }
    out = r;
}

// Only the translation column changes, to r's 3 x 3 times p plus r's translation, which is where r
// sends p.
void MatrixTranslateThen(const Vec3& p, const Matrix34& r, Matrix34& out)
{
    Matrix34 o = r;
    for (int i = 0; i < 3; i++)
        o.m[i][3] = (float)((double)r.m[i][0] * p.x + (double)r.m[i][1] * p.y + (double)r.m[i][2] * p.z +
                            r.m[i][3]);
    out = o;
}

void TransformPoint(const Matrix34& m, const Vec3& p, Vec3& out)
{
    double x = p.x, y = p.y, z = p.z;
    out.x = (float)(m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z + m.m[0][3]);
    out.y = (float)(m.m[1][0] * x + m.m[1][1] * y + m.m[1][2] * z + m.m[1][3]);
    out.z = (float)(m.m[2][0] * x + m.m[2][1] * y + m.m[2][2] * z + m.m[2][3]);
}

// Leaves out the translation column, as directions and normals need, unlike TransformPoint.
void RotateVector(const Matrix34& m, const Vec3& v, Vec3& out)
{
    double x = v.x, y = v.y, z = v.z;
    out.x = (float)(m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z);
    out.y = (float)(m.m[1][0] * x + m.m[1][1] * y + m.m[1][2] * z);
    out.z = (float)(m.m[2][0] * x + m.m[2][1] * y + m.m[2][2] * z);
}

// Gives a rotation only for a unit quaternion, and the translation column is zeroed; w = 1, x = y
// = z = 0 gives the identity.
void QuatToMatrix(const Quat& q, Matrix34& out)
{
    double w = q.w, x = q.x, y = q.y, z = q.z;
    out.m[0][0] = (float)(1 - 2 * (y * y + z * z));
    out.m[0][1] = (float)(2 * (x * y - w * z));
    out.m[0][2] = (float)(2 * (x * z + w * y));
    out.m[1][0] = (float)(2 * (x * y + w * z));
    out.m[1][1] = (float)(1 - 2 * (x * x + z * z));
    out.m[1][2] = (float)(2 * (y * z - w * x));
    out.m[2][0] = (float)(2 * (x * z - w * y));
    out.m[2][1] = (float)(2 * (y * z + w * x));
    out.m[2][2] = (float)(1 - 2 * (x * x + y * y));
    out.m[0][3] = out.m[1][3] = out.m[2][3] = 0.0f;
}

void QuatCopy(const Quat& q, Quat& out) { out = q; }

// Follows the arc between q0 and q1 as stored (no sign flip), plus `spins`
// extra half-turns of the quaternion; the result is not renormalised.
void QuatSlerp(const Quat& q0, const Quat& q1, float spins, float t, Quat& out)
{
    // c is the 4D dot product, rounded to float. When |c| is within 1e-6 of 1, sin(theta) is near
    // zero, so plain linear weights replace the spherical ones.
    float c = (float)((double)q0.w * q1.w + (double)q0.x * q1.x + (double)q0.y * q1.y + (double)q0.z * q1.z);
    double k0, k1;
    if (1.0 - std::fabs((double)c) < 0.000001) {
        k0 = 1.0 - t;
        k1 = t;
    } else {
        double theta = std::acos((double)c);
        float s = (float)std::sin(theta);
        // Each spin adds pi to the angle swept. With c = 0 and t = 0.5, theta = pi/2: spins 0
        // gives phi = pi/4 and both weights 0.707; spins 1 gives phi = 3pi/4, k0 = -0.707 and k1 =
        // 0.707.
        float phi = (float)(t * (theta + spins * (double)piFloat));
        k0 = std::sin(theta - phi) / s;
        k1 = std::sin((double)phi) / s;
    }
    Quat r;
    r.w = (float)(k0 * q0.w + k1 * q1.w);
    r.x = (float)(k0 * q0.x + k1 * q1.x);
    r.y = (float)(k0 * q0.y + k1 * q1.y);
    r.z = (float)(k0 * q0.z + k1 * q1.z);
    out = r;
}

void VecCopy(const Vec3& a, Vec3& out) { out = a; }

void VecSubtract(const Vec3& a, const Vec3& b, Vec3& out)
{
    out = {a.x - b.x, a.y - b.y, a.z - b.z};
}

void VecAdd(const Vec3& a, const Vec3& b, Vec3& out)
{
    out = {a.x + b.x, a.y + b.y, a.z + b.z};
}

// A zero vector reports 1, so callers that divide by it do not divide by zero: VecNormalise then
// returns the zero vector and VecCosine returns 0.
float VecLength(const Vec3& a)
{
    double l = std::sqrt((double)a.x * a.x + (double)a.y * a.y + (double)a.z * a.z);
    return l == 0.0 ? 1.0f : (float)l;
}

void VecTriangleNormal(const Vec3& a, const Vec3& b, const Vec3& c, Vec3& out)
{
    double ux = (double)a.x - b.x, uy = (double)a.y - b.y, uz = (double)a.z - b.z;
    double vx = (double)c.x - b.x, vy = (double)c.y - b.y, vz = (double)c.z - b.z;
    // Not normalised: the length is twice the triangle's area, and swapping a and c flips the
    // direction.
    out = {(float)(uy * vz - uz * vy), (float)(uz * vx - ux * vz), (float)(ux * vy - uy * vx)};
}

void VecNormalise(const Vec3& a, Vec3& out)
{
    double l = VecLength(a);
    out = {(float)(a.x / l), (float)(a.y / l), (float)(a.z / l)};
}

void VecNegate(const Vec3& a, Vec3& out) { out = {-a.x, -a.y, -a.z}; }

// t = 0 gives a and t = 1 gives b; values outside 0..1 extrapolate along the line.
void VecInterpolate(const Vec3& a, const Vec3& b, float t, Vec3& out)
{
    out = {(float)(a.x + ((double)b.x - a.x) * t), (float)(a.y + ((double)b.y - a.y) * t),
           (float)(a.z + ((double)b.z - a.z) * t)};
}

float VecDot(const Vec3& a, const Vec3& b)
{
    return (float)((double)a.x * b.x + (double)a.y * b.y + (double)a.z * b.z);
}

float VecCosine(const Vec3& a, const Vec3& b)
{
    double dot = (double)a.x * b.x + (double)a.y * b.y + (double)a.z * b.z;
    return (float)(dot / ((double)VecLength(a) * VecLength(b)));
}
