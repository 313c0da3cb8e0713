// Placeholder bodies; replaced by the real implementation.
#include "app/freecam.h"

FreeCamera freeCamera;

void MoveForward(float) { }
void MoveSideways(float) { }
void TurnCamera(float, float, float) { }
