// Face set-up, clipping and drawing order.
#pragma once
#include "render/polygon.h"

void DrawObjectLists(SceneInfo* scene);
void DrawObject(SceneInfo* scene, SceneObject* object);
void DrawSortedFaces(SceneInfo* scene);
void CollectSortedFaces(SceneInfo* scene, SceneObject* object);
void FixTextureWrap(RasterPolygon* polygon);
// The input may itself be one of the scratch polygons.
RasterPolygon* ClipToView(RasterPolygon* polygon);
void ClipToPlane(const RasterPolygon* input, RasterPolygon* output, const Vec3& normal);
void SelectRasterizer(RasterPolygon* polygon, Material* material);
// The two scratch polygons shared by the view and light clippers.
extern RasterPolygon clipScratch[2];

// Visibility of one face (culling, outcode union, facing, two-sided exchange);
// true when it is to be drawn.
bool FaceVisible(Face* face);
// ClipToPlane with the distances taken from lightPosition: the light clipper's
// stage. New vertices carry LightClippedVertex and interpolate viewPosition and
// lightPosition.
void ClipToLightPlane(const RasterPolygon* input, RasterPolygon* output, const Vec3& normal);
// Screen projection of a clipped vertex from its viewPosition. A point that
// rounding put a hair outside the screen is pulled onto its edge; false (and
// nothing written) when z is not positive.
bool ProjectToScreen(Vertex& vertex);
