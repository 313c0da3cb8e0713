// Placeholder bodies; replaced by the real implementation.
#include "render/transform.h"
#include "scene/scene.h"

Projection projection;

void TransformScene(SceneInfo*) { }
void TransformObject(SceneObject*, const Matrix34&, SceneInfo*) { }
void TransformMorphObject(SceneObject*, const Matrix34&, SceneInfo*) { }
void SortAscending(DrawEntry*, int, int) { }
void SortDescending(DrawEntry*, int, int) { }
void SortAscending(SortEntry*, int, int) { }
void SortDescending(SortEntry*, int, int) { }
