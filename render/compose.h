// The pass order of the three 3D scenes.
#pragma once
struct SceneInfo;

void ComposeScene01(SceneInfo* scene);
void ComposeScene02(SceneInfo* scene);
void ComposeScene03(SceneInfo* scene);
