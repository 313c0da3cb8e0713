// View set-up: the world-to-eye matrices of the camera, the free camera and the
// spot light, and the projection values that the renderer reads.
#include "render/view.h"
#include <cmath>
#include <cstring>
#include "anim/freecam.h"
#include "core/frame.h"
#include "render/polygon.h"

void OrientationMatrix(double psi, double phi, double rho, Matrix34& out)
{
    const double sy = std::sin(psi), cy = std::cos(psi);
    const double sp = std::sin(phi), cp = std::cos(phi);
    const double sr = std::sin(rho), cr = std::cos(rho);
    const double o[3][3] = {
        {sy * sp * sr + cy * cr, cp * sr, sy * cr - cy * sp * sr},
        {sy * sp * cr - cy * sr, cp * cr, -cy * sp * cr - sy * sr},
        {-sy * cp, sp, cy * cp},
    };
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) out.m[r][c] = (float)o[r][c];
        out.m[r][3] = 0.0f;
    }
}

float ClampViewAngle(float degrees)
{
    if (!(degrees >= 1.0f)) return 1.0f;
    if (degrees > 179.0f) return 179.0f;
    return degrees;
}

// World-to-eye matrix of an eye at `position` looking at `target`. A target on
// the position gives a zero direction: its length counts as 1 and atan2(0, 0)
// is 0, so the eye looks along +z, turned only by its roll.
static void LookAtView(const Vec3& position, const Vec3& target, float roll, Matrix34& out)
{
    Vec3 d;
    VecSubtract(target, position, d);
    const double n = VecLength(d);
    const double psi = -std::atan2((double)d.x, (double)d.z);
    const double q = d.y / n;
    const double phi = (q >= -1.0 && q <= 1.0) ? std::asin(q) : q;
    const double rho = roll * -(double)degToRad;
    Matrix34 o;
    OrientationMatrix(psi, phi, rho, o);
    Vec3 back;
    VecNegate(position, back);
    MatrixTranslateThen(back, o, out);
}

void SetUpCameraView(Camera* camera)
{
    LookAtView(camera->position, camera->target, camera->roll, camera->view);
    projection.view = camera->view;
    projection.viewFieldOfView = camera->fov;
    SetUpProjection();
}

void SetUpFreeCameraView(FreeCamera* camera)
{
    const double k = 0.017453292519943295;
    Matrix34 o;
    OrientationMatrix(camera->yaw * k, camera->pitch * k, camera->roll * -k, o);
    Vec3 back;
    VecNegate(camera->position, back);
    MatrixTranslateThen(back, o, camera->view);
    projection.view = camera->view;
    projection.viewFieldOfView = camera->fieldOfView;
    SetUpProjection();
}

void SetUpSpotLightView(SpotLight* light)
{
    LookAtView(light->position, light->target, light->roll, light->lightView);
    const double half = ClampViewAngle(light->falloff) * 0.008726646502812704;
    light->lightScale = (float)std::floor(126.0 / std::tan(half));
    const double t = std::atan2(128.0, (double)light->lightScale) - 0.00001;
    const float c = (float)std::cos(t), s = (float)std::sin(t);
    light->lightPlanes[0] = {c, 0, s};
    light->lightPlanes[1] = {-c, 0, s};
    light->lightPlanes[2] = {0, c, s};
    light->lightPlanes[3] = {0, -c, s};
    // Rows 255 and 256 of the map are left alone.
    if (light->shadowMap && light->spotPattern) std::memcpy(light->shadowMap, light->spotPattern, 65280);
}

void SetUpProjection()
{
    projection.centreX = frame.frameWidth / 2;
    projection.centreY = frame.frameHeight / 2;
    const float f = (float)(0.5 / std::tan(ClampViewAngle(projection.viewFieldOfView) * 0.008726646502812704));
    if (DefaultFrameSize()) {
        projection.focalX = (float)std::floor((double)frame.frameWidth * f);
        projection.focalY = (float)std::floor((double)frame.frameHeight * settings.aspectFactor * f);
    } else {
        // Square pixels; the 5:3 view fits inside the frame.
        projection.focalX = (float)std::floor(frame.viewWidth * f);
        projection.focalY = (float)std::floor(frame.viewWidth * f * frame.frameHeight / frame.allocatedHeight);
    }
    // The right and bottom planes stop short of the last column and row at
    // 500 x 300; at other sizes they reach half a pixel past the frame, so
    // that those are drawn too (and the odd column of an odd width).
    double right = projection.centreX, bottom = projection.centreY;
    if (!DefaultFrameSize()) {
        right = frame.frameWidth - projection.centreX + 0.5;
        bottom = frame.frameHeight - projection.centreY + 0.5;
    }
    const double a = std::atan2((double)projection.centreX, (double)projection.focalX) - 0.00001;
    const double b = std::atan2((double)projection.centreY, (double)projection.focalY) - 0.00001;
    const double ar = std::atan2(right, (double)projection.focalX) - 0.00001;
    const double bb = std::atan2(bottom, (double)projection.focalY) - 0.00001;
    const float ca = (float)std::cos(a), sa = (float)std::sin(a);
    const float cb = (float)std::cos(b), sb = (float)std::sin(b);
    projection.viewPlanes[0] = {ca, 0, sa};
    projection.viewPlanes[1] = {-(float)std::cos(ar), 0, (float)std::sin(ar)};
    projection.viewPlanes[2] = {0, cb, sb};
    projection.viewPlanes[3] = {0, -(float)std::cos(bb), (float)std::sin(bb)};
}
