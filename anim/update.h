// Per-frame scene animation and the deforming modifiers.
#pragma once
#include "scene/scene.h"

// A frame number outside the scene's range wraps to its other end, as the update does.
void ClampSceneFrame(SceneInfo* scene);
void UpdateScene(SceneInfo* scene);
void ApplyModifiers(SceneObject* object, float frame);
int IsModifierActive(const Modifier* modifier);
void DeformBend(const Modifier* modifier, const Vec3* source, Vec3* destination, uint32_t count);
void DeformTaper(const Modifier* modifier, const Vec3* source, Vec3* destination, uint32_t count);
void DeformStretch(const Modifier* modifier, const Vec3* source, Vec3* destination, uint32_t count);
