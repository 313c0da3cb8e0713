// The free camera: a position and three angles steered by the keys.
#include "anim/freecam.h"
#include <cmath>

FreeCamera freeCamera;

// Boost is on while the held key and the toggle hold different values, so holding the key while
// the toggle is on takes the boost off again.
static bool Boosted() { return freeCamera.boostKey != freeCamera.boostToggle; }

void MoveForward(float d)
{
    if (Boosted()) d *= 5;
    // Degrees to radians, since the header keeps the angles in degrees.
    const double a = freeCamera.pitch * 0.017453292519943295;
    const double b = freeCamera.yaw * 0.017453292519943295;
    Vec3& p = freeCamera.position;
    // With pitch and yaw both 0, a step of d changes only z, by +d. With pitch 90, it changes only
    // y.
    p.x = (float)(p.x - d * std::sin(b) * std::cos(a));
    p.y = (float)(p.y + d * std::sin(a));
    p.z = (float)(p.z + d * std::cos(b) * std::cos(a));
}

void MoveSideways(float d)
{
    if (Boosted()) d *= 5;
    // Single-precision angles here, unlike MoveForward.
    const float b = freeCamera.yaw * 0.017453292f;
    const float a = freeCamera.pitch * 0.017453292f;
    Vec3& p = freeCamera.position;
    p.x = (float)(p.x - d * std::cos((double)b));
    p.y = (float)(p.y + d * std::sin((double)a) * std::sin((double)b));
    p.z = (float)(p.z - d * std::cos((double)a) * std::sin((double)b));
}

void TurnCamera(float dp, float dy, float dr)
{
    // A boost triples the turn rates, whereas it multiplies steps by five.
    if (Boosted()) {
        dp *= 3;
        dy *= 3;
        dr *= 3;
    }
    freeCamera.pitch += dp;
    freeCamera.yaw += dy;
    freeCamera.roll += dr;
}
