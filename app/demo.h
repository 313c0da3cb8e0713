// The sequencer and the frame driver: start-up, one frame, the switch from
// part to part, shut-down.
#pragma once
#include <cstddef>
#include <cstdint>
#include "app/clock.h"
#include "core/frame.h"
#include "parts/zoomer.h"

struct SceneInfo;

extern SceneInfo scene01, scene02, scene03, creditsPart;

void AppInit();
void ApplyDefaultSettings();
// The frame's size from frameRequest (--resolution); 500 x 300 without it.
void ChooseFrameSize();
void RunFrame();
void RenderFrame();
void ShutdownDemo();
