// Music playback: three looping MP3 streams.
#pragma once
#include <cstdint>

void InitMusic();
void StartMusic(int track);
void SwitchMusic(int track);
void ToggleMusicPause();
void StopMusic();
void MusicEndSync(uint32_t handle, uint32_t channel, uint32_t data, void* user);
uint32_t CurrentMusicStream();      // the stream now playing, 0 when none
