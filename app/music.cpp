// Placeholder bodies; replaced by the real implementation.
#include "app/music.h"


void InitMusic() { }
void StartMusic(int) { }
void SwitchMusic(int) { }
void ToggleMusicPause() { }
void StopMusic() { }
void MusicEndSync(uint32_t, uint32_t, uint32_t, void*) { }
