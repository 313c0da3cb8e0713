// Spot-light shadows: casters into the light's map, receivers modulated by it.
#pragma once
#include "render/polygon.h"

void TransformToLight(SceneInfo* scene, SpotLight* light);
void DrawShadows(SceneInfo* scene, SpotLight* light);
void DrawCasterObject(SceneObject* object, SpotLight* light);
void DrawReceiverObject(SceneObject* object, SpotLight* light);
RasterPolygon* ClipToLight(RasterPolygon* polygon, SpotLight* light);
void FillCasterPolygon(RasterPolygon* polygon);
void DrawReceiverPolygon(RasterPolygon* polygon, SpotLight* light);
