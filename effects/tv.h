// The television film pasted into the first sky box.
#pragma once
struct SceneInfo;

void LoadTvPhases(SceneInfo* scene);
void UpdateTv(SceneInfo* scene, float frame);
