// Placeholder bodies; replaced by the real implementation.
#include "render/shadow.h"


void TransformToLight(SceneInfo*, SpotLight*) { }
void DrawShadows(SceneInfo*, SpotLight*) { }
void DrawCasterObject(SceneObject*, SpotLight*) { }
void DrawReceiverObject(SceneObject*, SpotLight*) { }
RasterPolygon* ClipToLight(RasterPolygon*, SpotLight*) { return {}; }
void FillCasterPolygon(RasterPolygon*) { }
void DrawReceiverPolygon(RasterPolygon*, SpotLight*) { }
