// Placeholder bodies; replaced by the real implementation.
#include "app/keyboard.h"

KeyboardState keyboard;

int InitKeyboard() { return {}; }
void AcquireKeyboard() { }
void UnacquireKeyboard() { }
void ReleaseKeyboard() { }
void PollKeyboard() { }
void HandleKeys() { }
void DumpShadowMap(SceneInfo*) { }
