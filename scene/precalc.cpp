// Placeholder bodies; replaced by the real implementation.
#include "scene/precalc.h"


void DoPrecalcs(SceneInfo*) { }
void MakeMaterials(SceneInfo*) { }
void MakeFaceNormals(SceneObject*) { }
void CalcVertexNormals(SceneObject*) { }
void MakeBounds(SceneObject*) { }
