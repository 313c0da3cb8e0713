// Placeholder bodies; replaced by the real implementation.
#include "effects/cube.h"

CubeSet zoomerCube, scene01Cube, scene03Cube;

void SetUpCubeSet(CubeSet*, const char*, int) { }
void DrawCubeSet(const Matrix34&, CubeSet*, uint32_t*) { }
void DrawCubeFace512(RasterPolygon*, uint32_t*) { }
void DrawCubeFace512Filtered(RasterPolygon*, uint32_t*) { }
void DrawCubeFace256(RasterPolygon*, uint32_t*) { }
void DrawCubeFace256Filtered(RasterPolygon*, uint32_t*) { }
