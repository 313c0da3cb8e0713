// Placeholder bodies; replaced by the real implementation.
#include "render/faces.h"

RasterPolygon clipScratch[2];

void DrawObjectLists(SceneInfo*) { }
void DrawObject(SceneInfo*, SceneObject*) { }
void DrawSortedFaces(SceneInfo*) { }
void CollectSortedFaces(SceneInfo*, SceneObject*) { }
void FixTextureWrap(RasterPolygon*) { }
RasterPolygon* ClipToView(RasterPolygon*) { return {}; }
void ClipToPlane(const RasterPolygon*, RasterPolygon*, const Vec3&) { }
void SelectRasterizer(RasterPolygon*, Material*) { }
