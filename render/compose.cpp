// Placeholder bodies; replaced by the real implementation.
#include "render/compose.h"


void ComposeScene01(SceneInfo*) { }
void ComposeScene02(SceneInfo*) { }
void ComposeScene03(SceneInfo*) { }
