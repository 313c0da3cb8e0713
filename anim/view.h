// View set-up: camera, free camera and spot-light matrices, projection values.
#pragma once
#include "scene/scene.h"

struct FreeCamera;

void SetUpCameraView(Camera* camera);
void SetUpFreeCameraView(FreeCamera* camera);
void SetUpSpotLightView(SpotLight* light);
void SetUpProjection();
