// Placeholder bodies; replaced by the real implementation.
#include "anim/math.h"


void MatrixIdentity(Matrix34&) { }
void MatrixCopy(const Matrix34&, Matrix34&) { }
void MatrixScale(const Vec3&, Matrix34&) { }
void MatrixMultiply(const Matrix34&, const Matrix34&, Matrix34&) { }
void MatrixRotateX(const Matrix34&, Matrix34&, float) { }
void MatrixRotateY(const Matrix34&, Matrix34&, float) { }
void MatrixRotateZ(const Matrix34&, Matrix34&, float) { }
void MatrixInvert(const Matrix34&, Matrix34&) { }
void MatrixNormaliseRows(const Matrix34&, Matrix34&) { }
void MatrixTranslateThen(const Vec3&, const Matrix34&, Matrix34&) { }
void TransformPoint(const Matrix34&, const Vec3&, Vec3&) { }
void RotateVector(const Matrix34&, const Vec3&, Vec3&) { }
void QuatToMatrix(const Quat&, Matrix34&) { }
void QuatCopy(const Quat&, Quat&) { }
void QuatSlerp(const Quat&, const Quat&, float, float, Quat&) { }
void VecCopy(const Vec3&, Vec3&) { }
void VecSubtract(const Vec3&, const Vec3&, Vec3&) { }
void VecAdd(const Vec3&, const Vec3&, Vec3&) { }
float VecLength(const Vec3&) { return {}; }
void VecTriangleNormal(const Vec3&, const Vec3&, const Vec3&, Vec3&) { }
void VecNormalise(const Vec3&, Vec3&) { }
void VecNegate(const Vec3&, Vec3&) { }
void VecInterpolate(const Vec3&, const Vec3&, float, Vec3&) { }
float VecDot(const Vec3&, const Vec3&) { return {}; }
float VecCosine(const Vec3&, const Vec3&) { return {}; }
