// Per-frame transform, culling, projection, lighting and draw-list filing.
#pragma once
#include "render/polygon.h"

void TransformScene(SceneInfo* scene);
void TransformObject(SceneObject* object, const Matrix34& objectToView, SceneInfo* scene);
void TransformMorphObject(SceneObject* object, const Matrix34& objectToView, SceneInfo* scene);
void SortAscending(DrawEntry* list, int first, int last);
void SortDescending(DrawEntry* list, int first, int last);
void SortAscending(SortEntry* list, int first, int last);
void SortDescending(SortEntry* list, int first, int last);
