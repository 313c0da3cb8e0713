// Polygon fillers with the depth test.
#pragma once
#include "render/polygon.h"

extern float reciprocalTable[128];     // [n] = 1 / n, [0] = 0; filled by scene preparation

void DrawTexturedPolygon(RasterPolygon* polygon);
void DrawDualTexturedPolygon(RasterPolygon* polygon);
void DrawLitTexturedPolygon(RasterPolygon* polygon);
void DrawGouraudPolygon(RasterPolygon* polygon);
