// Placeholder bodies; replaced by the real implementation.
#include "render/raster.h"

float reciprocalTable[128];

void DrawTexturedPolygon(RasterPolygon*) { }
void DrawDualTexturedPolygon(RasterPolygon*) { }
void DrawLitTexturedPolygon(RasterPolygon*) { }
void DrawGouraudPolygon(RasterPolygon*) { }
