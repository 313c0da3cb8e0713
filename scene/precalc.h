// Preparation of a loaded scene.
#pragma once
#include "scene/scene.h"

void DoPrecalcs(SceneInfo* scene);
void MakeMaterials(SceneInfo* scene);
void MakeFaceNormals(SceneObject* object);
void CalcVertexNormals(SceneObject* object);
void MakeBounds(SceneObject* object);
