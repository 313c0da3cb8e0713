// Keyboard: a 256-byte key state indexed by the show's key codes, read once a frame.
#pragma once
#include <cstdint>

struct SceneInfo;

struct KeyboardState {
    uint8_t keyState[256];      // bit 0x80 set while the key is down
    int deviceReady;
    int acquired;
    int fullScreenSwitches;     // Left Alt + Return presses acted on (one per press)
};
extern KeyboardState keyboard;

int InitKeyboard();             // 1 on success
void AcquireKeyboard();
void UnacquireKeyboard();
void ReleaseKeyboard();
void PollKeyboard();
void HandleKeys();
void DumpShadowMap(SceneInfo* scene);
// Where M writes the shadow map: the directory the program was started in.
void SetShadowMapDirectory(const char* directory);
