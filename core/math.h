// Vectors, matrices and quaternions shared by the whole engine.
#pragma once
#include <cstdint>

struct Vec3 { float x, y, z; };
struct Quat { float w, x, y, z; };          // scalar part first
// 3 x 4, row-major; m[r][3] is the translation. The bottom row (0 0 0 1) is implied.
struct Matrix34 { float m[3][4]; };

static_assert(sizeof(Vec3) == 12 && sizeof(Quat) == 16 && sizeof(Matrix34) == 48);

constexpr float degToRad = 0.017453292f;
constexpr float piFloat = 3.1415927f;

void MatrixIdentity(Matrix34& out);
void MatrixCopy(const Matrix34& m, Matrix34& out);
void MatrixScale(const Vec3& s, Matrix34& out);
void MatrixMultiply(const Matrix34& a, const Matrix34& b, Matrix34& out);   // out = a x b; may alias
void MatrixRotateX(const Matrix34& m, Matrix34& out, float angle);           // out = Rx x m
void MatrixRotateY(const Matrix34& m, Matrix34& out, float angle);
void MatrixRotateZ(const Matrix34& m, Matrix34& out, float angle);
void MatrixInvert(const Matrix34& m, Matrix34& out);
void MatrixNormaliseRows(const Matrix34& m, Matrix34& out);
void MatrixTranslateThen(const Vec3& p, const Matrix34& r, Matrix34& out);   // out = r x T(p)
void TransformPoint(const Matrix34& m, const Vec3& p, Vec3& out);
void RotateVector(const Matrix34& m, const Vec3& v, Vec3& out);
void QuatToMatrix(const Quat& q, Matrix34& out);
void QuatCopy(const Quat& q, Quat& out);
void QuatSlerp(const Quat& q0, const Quat& q1, float spins, float t, Quat& out);

// Vector operations; out may alias an input.
void VecCopy(const Vec3& a, Vec3& out);
void VecSubtract(const Vec3& a, const Vec3& b, Vec3& out);
void VecAdd(const Vec3& a, const Vec3& b, Vec3& out);
float VecLength(const Vec3& a);                                  // 1 when the length is 0
void VecTriangleNormal(const Vec3& a, const Vec3& b, const Vec3& c, Vec3& out);  // (a-b) x (c-b)
void VecNormalise(const Vec3& a, Vec3& out);
void VecNegate(const Vec3& a, Vec3& out);
void VecInterpolate(const Vec3& a, const Vec3& b, float t, Vec3& out);
float VecDot(const Vec3& a, const Vec3& b);
float VecCosine(const Vec3& a, const Vec3& b);
