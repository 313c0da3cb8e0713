// SCN scene files: reader and release.
#pragma once
#include "scene/scene.h"

// 1 on success, 0 when the member cannot be read or is not a valid scene, -104 out of memory.
int LoadSCN(char* path, SceneInfo* scene);
// Parses SCN bytes already in memory (the archive layer is not involved).
int ParseSCN(const uint8_t* data, uint32_t size, const char* name, SceneInfo* scene);
void DestroyScene(SceneInfo* scene);
