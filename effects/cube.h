// Environment cube (sky box).
#pragma once
#include <cstdint>
#include "anim/math.h"

// Filled out by the cube code.
struct CubeSet {
    int faceSize;
};
extern CubeSet zoomerCube, scene01Cube, scene03Cube;

void SetUpCubeSet(CubeSet* set, const char* directory, int faceSize);
void DrawCubeSet(const Matrix34& view, CubeSet* set, uint32_t* destination);
