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

// What plays, as told to a recorder of the soundtrack (the capture): a track
// started from its beginning, everything stopped, the pause switched.
enum MusicEvent { MusicStarted = 1, MusicStopped = 2, MusicPauseToggled = 3 };
// Null unless something records; track is the started track, paused the new pause state.
extern void (*musicEventHook)(int event, int track, int paused);
// Starts a track this many sample frames in (looping), as after a seek.
void StartMusicAt(int track, uint64_t frame);
// While a track starts: the sample frame it starts at (0 from the beginning).
extern uint64_t musicStartFrame;
