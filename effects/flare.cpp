// Placeholder bodies; replaced by the real implementation.
#include "effects/flare.h"


void SetUpSpotFlare() { }
void SetUpLensFlare() { }
void DrawSpotFlare(const Matrix34&, SpotLight*) { }
void DrawLensFlareScaled(const Matrix34&, SpotLight*, float) { }
void DrawLensFlare(const Matrix34&, SpotLight*) { }
void ClipToEyePlane(const RasterPolygon*, RasterPolygon*, const float*) { }
