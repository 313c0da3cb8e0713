// The user-steered eye that replaces the scene camera when switched on.
#pragma once
#include <cstdint>
#include "core/math.h"

struct FreeCamera {
    int32_t enabled;
    int32_t boostKey;
    int32_t boostToggle;
    Vec3 position;
    float pitch, yaw, roll;     // degrees
    float fieldOfView;          // degrees
    Matrix34 view;
};
extern FreeCamera freeCamera;

void MoveForward(float d);
void MoveSideways(float d);
void TurnCamera(float dp, float dy, float dr);
