// View set-up: camera, free camera and spot-light matrices, projection values.
#pragma once
#include "scene/scene.h"

struct FreeCamera;

// Each of the two eye set-ups also copies its matrix into projection.view.
void SetUpCameraView(Camera* camera);
void SetUpFreeCameraView(FreeCamera* camera);
void SetUpSpotLightView(SpotLight* light);
void SetUpProjection();

// The eye orientation O(psi, phi, rho) in radians, translation zero.
void OrientationMatrix(double psi, double phi, double rho, Matrix34& out);
// Fields of view and falloffs at or beyond 0 or 180 degrees make the projection
// infinite; they are taken as 1..179 degrees (NaN as 1).
float ClampViewAngle(float degrees);
