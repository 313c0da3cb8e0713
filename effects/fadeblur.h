// Full-frame fade and blur.
#pragma once
struct SceneInfo;

void ApplyFade(SceneInfo* scene, float frame);
void ApplyBlur(SceneInfo* scene, float frame);
