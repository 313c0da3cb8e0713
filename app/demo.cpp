// Placeholder bodies; replaced by the real implementation.
#include "app/demo.h"
#include "scene/scene.h"

FrameGlobals frame;
Settings settings;
DemoClock demoClock;
Sequencer sequencer;
SceneInfo zoomerScene, scene01, scene02, scene03, creditsPart;

void AppInit() { }
void ApplyDefaultSettings() { }
void RunFrame() { }
void RenderFrame() { }
void ShutdownDemo() { }
void StartClock(SceneInfo*, float) { }
void StartClock(SceneInfo*) { }
float ReadClock() { return {}; }
float FrameNumber(float) { return {}; }
void* AllocAligned4K(size_t) { return {}; }
void* AllocAligned256K(size_t) { return {}; }
void FillDwords(void*, uint32_t, size_t) { }
void CopyDwords(const void*, void*, size_t) { }
