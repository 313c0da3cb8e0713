// MP3 decoding to 44100 Hz, 16-bit stereo.
#pragma once
#include <cstddef>
#include <cstdint>

struct Mp3Decoder;

constexpr int mp3Rate = 44100;

Mp3Decoder* Mp3Open(const char* path);          // null when the file cannot be opened or decoded
uint64_t Mp3LengthFrames(Mp3Decoder* decoder);  // sample frames (one left and one right sample each)
// Decodes up to `frames` stereo frames into out; returns how many, 0 at the end.
size_t Mp3Read(Mp3Decoder* decoder, int16_t* out, size_t frames);
void Mp3Rewind(Mp3Decoder* decoder);
// Goes to sample frame `frame` (from the start); 1 on success.
int Mp3Seek(Mp3Decoder* decoder, uint64_t frame);
void Mp3Close(Mp3Decoder* decoder);
// The decoder library and its version, for the log.
const char* Mp3DecoderName();
