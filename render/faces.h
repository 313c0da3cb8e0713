// Face set-up, clipping and drawing order.
#pragma once
#include "render/polygon.h"

void DrawObjectLists(SceneInfo* scene);
void DrawObject(SceneInfo* scene, SceneObject* object);
void DrawSortedFaces(SceneInfo* scene);
void CollectSortedFaces(SceneInfo* scene, SceneObject* object);
void FixTextureWrap(RasterPolygon* polygon);
RasterPolygon* ClipToView(RasterPolygon* polygon);
void ClipToPlane(const RasterPolygon* input, RasterPolygon* output, const Vec3& normal);
void SelectRasterizer(RasterPolygon* polygon, Material* material);
// The two scratch polygons shared by the view and light clippers.
extern RasterPolygon clipScratch[2];
