// Writing a video file with a soundtrack through FFmpeg's libraries. The
// container follows the file name: .mkv (H.264 or FFV1, FLAC sound) or .mp4
// (H.264, AAC sound).
#pragma once
#include <cstddef>
#include <cstdint>

struct VideoFile;

struct VideoFileOptions {
    int width, height;          // pictures as written
    int framesPerSecond;
    int lossless;               // FFV1, pixels kept exactly (.mkv only)
    int crf;                    // H.264 quality, 0 (best) to 51; -1: the default
    int sampleRate;             // stereo 16-bit sound at this rate
    const char* preset;         // H.264 speed against size; null: videoFileDefaultPreset
    int threads;                // the encoder's own threads; 0: as many as it likes
};

constexpr int videoFileDefaultCrf = 18;
constexpr const char* videoFileDefaultPreset = "superfast";

// 1 when name is one of the H.264 encoder's presets, ultrafast to veryslow.
int VideoFilePresetKnown(const char* name);

// Creates the file and writes its header to the disk. Null on failure, with
// one line saying why in error (no trailing newline), and *diskFull 1 when
// the disk refused the writing (no space, an I/O error) rather than the name;
// nothing is left on disk then. The file is written under a temporary name
// beside path and renamed into place when closed complete.
VideoFile* VideoFileOpen(const char* path, const VideoFileOptions* options, char* error, size_t errorSize,
                         int* diskFull = nullptr);
// The next picture: width x height pixels, red in bits 16..23, rows pitchBytes apart.
int VideoFileWriteFrame(VideoFile* file, const uint32_t* pixels, int pitchBytes);
// 1 when the encoder takes YUV 4:2:0 planes (H.264), which the caller may
// then fill itself with VideoFileWritePlanes.
int VideoFileTakesYuv420(const VideoFile* file);
// The next picture, filled by fill(context, planes, pitches) in the encoder's
// own buffers (Y, U, V).
int VideoFileWritePlanes(VideoFile* file, void (*fill)(void* context, uint8_t* const planes[3], const int pitches[3]),
                         void* context);
// The next `frames` stereo sample pairs, interleaved left, right.
int VideoFileWriteSound(VideoFile* file, const int16_t* samples, size_t frames);
// Hands what the muxer has passed on so far to the disk; 0 once any write
// has failed (the reason in VideoFileError). Called after every frame, so
// that a full disk is noticed at its first failed write.
int VideoFileFlush(VideoFile* file);
// Flushes the encoders, writes the index, closes the file and puts it in
// place; 1 when all of it reached the disk, else 0 with the reason in error
// and the file removed. Frees the record in any case.
int VideoFileClose(VideoFile* file, char* error, size_t errorSize);
// The last write error, for a message ("" when none).
const char* VideoFileError(const VideoFile* file);
// Names of the video and sound encoders in use, for the log.
const char* VideoFileVideoCodec(const VideoFile* file);
const char* VideoFileSoundCodec(const VideoFile* file);
