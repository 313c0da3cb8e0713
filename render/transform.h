// Per-frame transform, culling, projection, lighting and draw-list filing.
#pragma once
#include "core/fixedpoint.h"
#include "render/polygon.h"

// Set on a vertex whose view position is not a finite, representable point
// (bad scene data); faces that use it are not drawn. Cleared with the outcodes.
constexpr uint32_t VertexNotFinite = 0x400000;
// View coordinates beyond this are treated as not finite.
constexpr double viewCoordinateLimit = 1e30;

void TransformScene(SceneInfo* scene);
void TransformObject(SceneObject* object, const Matrix34& objectToView, SceneInfo* scene);
void TransformMorphObject(SceneObject* object, const Matrix34& objectToView, SceneInfo* scene);
void SortAscending(DrawEntry* list, int first, int last);
void SortDescending(DrawEntry* list, int first, int last);
void SortAscending(SortEntry* list, int first, int last);
void SortDescending(SortEntry* list, int first, int last);
