// The functions the page's JavaScript (web/quellbrook.js) gives the program,
// imported from the module "qb". Pointers are offsets into the program's memory.
#pragma once
#include <cstdint>

#define QB_IMPORT(name) __attribute__((import_module("qb"), import_name(#name)))

extern "C" {
// Raw deflate data into dst; the bytes written (at most dstSize), -1 when the data is damaged.
QB_IMPORT(inflate) int QbInflate(const uint8_t* src, uint32_t srcSize, uint8_t* dst, uint32_t dstSize);
// JPEG: reads the header into *width, *height; 0 when it cannot be read.
QB_IMPORT(jpegHeader) int QbJpegHeader(const uint8_t* data, uint32_t size, int* width, int* height);
// Decodes into rgba (width x height x 4 bytes, red first); 1 clean, 0 damaged
// (whatever rows were decoded are there).
QB_IMPORT(jpegDecode) int QbJpegDecode(const uint8_t* data, uint32_t size, uint8_t* rgba, int width, int height);
// Puts width x height RGBA pixels on the page's canvas; overlay and notice:
// texts over it ("" none).
QB_IMPORT(present) void QbPresent(const uint8_t* rgba, int width, int height, const char* overlay, const char* notice);
// Where the show stands, for the page's controls: partStartMs holds where each
// of the five parts begins in show time, then the show's end.
QB_IMPORT(showState) void QbShowState(const double* partStartMs, double showMs, int part, int paused, int volume,
                                      int muted);
// A seek asked for by the page's controls (part -1: seconds of show time); 1 when one was.
QB_IMPORT(takeSeek) int QbTakeSeek(int* part, double* seconds);
// A volume (0..100) and mute asked for by the page's controls; 1 when they were.
QB_IMPORT(takeVolume) int QbTakeVolume(int* volume, int* muted);
// The options were read and accepted: the show is about to open its window.
QB_IMPORT(optionsAccepted) void QbOptionsAccepted();
// Milliseconds of a monotonic clock (performance.now()).
QB_IMPORT(now) double QbNow();
// Waits for the page's next animation frame (suspends the program; see quellbrook.js).
QB_IMPORT(nextFrame) void QbNextFrame();
// Lets the page breathe during a long run on the virtual clock, without waiting for a frame.
QB_IMPORT(breathe) void QbBreathe();
// The keys now down, as a 256-byte state indexed by the show's key codes.
QB_IMPORT(readKeys) int QbReadKeys(uint8_t* state);
// One log message as the program formats it.
QB_IMPORT(log) void QbLog(const char* text, int length);
// A picture for a file name: shots and F12 (width x height RGBA).
QB_IMPORT(savePng) int QbSavePng(const char* path, const uint8_t* rgba, int width, int height);
// The music: one decoded track per name, played looping from a frame at 44100 Hz
// (opening a track waits for its decoding).
QB_IMPORT(audioOpen) int QbAudioOpen(const char* name, double* frames);
QB_IMPORT(audioPlay) void QbAudioPlay(int track, double startFrame);
QB_IMPORT(audioStop) void QbAudioStop();
QB_IMPORT(audioPause) void QbAudioPause(int paused);
QB_IMPORT(audioGain) void QbAudioGain(double gain);
QB_IMPORT(audioPosition) double QbAudioPosition();
// The screen's size in CSS pixels times the device pixel ratio.
QB_IMPORT(screenSize) void QbScreenSize(int* width, int* height);
}
