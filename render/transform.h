// Per-frame transform, culling, projection, lighting and draw-list filing.
#pragma once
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

// Float to integer without undefined behaviour: through 64 bits keeping the low
// 32; a value that is not finite or does not fit in 64 bits gives 0x80000000.
int32_t TruncateToInt32(double value);
int32_t CeilToInt32(double value);
