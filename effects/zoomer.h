// The zoomer part.
#pragma once
#include <cstdint>
// Declared only, so pointers pass without the full type.
struct SceneInfo;

extern uint32_t* zoomerSideBuffer;

void SetUpZoomer();
void LoadZoomerImages(SceneInfo* scene);
void RenderZoomer(float frame);
