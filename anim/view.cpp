// Placeholder bodies; replaced by the real implementation.
#include "anim/view.h"


void SetUpCameraView(Camera*) { }
void SetUpFreeCameraView(FreeCamera*) { }
void SetUpSpotLightView(SpotLight*) { }
void SetUpProjection() { }
