// Lens flare and spot flare.
#pragma once
#include "render/polygon.h"

void SetUpSpotFlare();
void SetUpLensFlare();
void DrawSpotFlare(const Matrix34& view, SpotLight* light);
void DrawLensFlareScaled(const Matrix34& view, SpotLight* light, float scale);
void DrawLensFlare(const Matrix34& view, SpotLight* light);
void ClipToEyePlane(const RasterPolygon* source, RasterPolygon* destination, const float normal[3]);
void DrawAdditiveSprite(RasterPolygon* polygon);
void SpriteEdgeStep();
// The lens elements' centres of the last draw (for tests).
const Vec3* LensFlareElements();
