// The music player: initialise an output device, create looping streams from
// MP3 files, play, pause, resume, stop. Decoding runs ahead on a thread of its
// own; the output runs on the audio device's thread.
#pragma once
#include <cstddef>
#include <cstdint>

typedef void (*AudioSyncProc)(uint32_t handle, uint32_t channel, uint32_t data, void* user);

constexpr uint32_t audioVersion = 0x00070000;
constexpr int audioSyncEnd = 2;
constexpr int audioLoop = 4;

uint32_t AudioGetVersion();
int AudioInit(int device, int frequency);       // 1 on success; 1 again while the device stays open
void AudioFree();
int AudioStart();                               // output runs (resumes after a pause)
int AudioStop();
int AudioPause();
uint32_t AudioStreamCreateFile(const char* path);   // 0 on failure
void AudioStreamFree(uint32_t stream);
uint64_t AudioStreamGetLength(uint32_t stream);     // decoded bytes: frames x 2 channels x 2 bytes
int AudioStreamPlay(uint32_t stream, int flush, int flags);
int AudioChannelSetSync(uint32_t stream, int type, uint64_t parameter, AudioSyncProc proc, void* user);

// What the output callback does: mixes the playing stream into out (stereo
// frames). Exposed so tests can drive a stream without a device.
void AudioRender(int16_t* out, size_t frames);
uint64_t AudioStreamPosition(uint32_t stream);      // frames handed to the output so far
// Blocks until `frames` decoded frames wait for the output, or the decoder can
// give no more without the output or Play (the end of a stream that does not
// loop, or a stream never played); returns how many wait, at most `frames`.
size_t AudioStreamWaitDecoded(uint32_t stream, size_t frames);
int AudioDeviceOpens();                             // output devices opened since start
int AudioDeviceLost();                              // 1: the open device went away
// 1: no output device may be opened (headless runs).
void AudioDisableDevice(int disabled);
// Output volume 0..100 (sample x volume / 100) and mute, applied where the
// samples are handed to the device.
void AudioSetGain(int volume, int muted);
// The next stream created starts this many frames in (wrapping at its length).
void AudioSetNextStreamStart(uint64_t frame);
