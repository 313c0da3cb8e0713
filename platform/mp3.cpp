// MP3 decoding with libmpg123, always delivering 44100 Hz 16-bit stereo.
#include "platform/mp3.h"

#include <mpg123.h>

#include <cstdio>

// Holds the mpg123 handle opened on one file and that file's length in sample frames. The length
// is measured once at open, so Mp3LengthFrames and the bound in Mp3Seek cost nothing.
struct Mp3Decoder {
    mpg123_handle* handle;
    uint64_t lengthFrames;
};

Mp3Decoder* Mp3Open(const char* path)
{
#if MPG123_API_VERSION < 46
    // Older library APIs need mpg123_init before any handle exists. The static local runs it once,
    // on the first open only.
    static int initialised = mpg123_init() == MPG123_OK;
    (void)initialised;
#endif
    int error = 0;
    mpg123_handle* h = mpg123_new(nullptr, &error);
    if (!h) return nullptr;
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_FORCE_STEREO | MPG123_QUIET | MPG123_GAPLESS, 0);
    mpg123_param(h, MPG123_FORCE_RATE, mp3Rate, 0);
    // mpg123_format_none clears every output format, and the next line allows only 44100 Hz signed
    // 16-bit stereo. So each frame is 4 bytes, which the /4 and *4 in Mp3Read rely on.
    mpg123_format_none(h);
    mpg123_format(h, mp3Rate, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    // mpg123_scan reads the whole file so that mpg123_length returns an exact frame count rather
    // than an estimate.
    if (mpg123_open(h, path) != MPG123_OK || mpg123_scan(h) != MPG123_OK) {
        mpg123_delete(h);
        return nullptr;
    }
    const off_t length = mpg123_length(h);
    long rate = 0;
    int channels = 0, encoding = 0;
    // A file whose length is zero or unknown is refused, just like one that fails to open.
    if (length <= 0 || mpg123_getformat(h, &rate, &channels, &encoding) != MPG123_OK) {
        mpg123_delete(h);
        return nullptr;
    }
    Mp3Decoder* d = new Mp3Decoder{h, (uint64_t)length};
    return d;
}

uint64_t Mp3LengthFrames(Mp3Decoder* decoder) { return decoder ? decoder->lengthFrames : 0; }

size_t Mp3Read(Mp3Decoder* decoder, int16_t* out, size_t frames)
{
    if (!decoder) return 0;
    size_t total = 0;
    while (total < frames) {
        size_t done = 0;
        // The request is the remaining frames times 4 bytes, written at 2 samples per frame. For
        // example, asking for 1152 frames after 1000 have been read requests 608 bytes at out +
        // 2000.
        const int result = mpg123_read(decoder->handle, (unsigned char*)(out + total * 2), (frames - total) * 4, &done);
        total += done / 4;
        // The format notice can come with no data. Only one format is allowed, so reading simply
        // goes on.
        if (result == MPG123_NEW_FORMAT) continue;
        if (result != MPG123_OK) break;
        // A read that succeeds but decodes nothing ends the loop instead of spinning.
        if (done == 0) break;
    }
    return total;
}

void Mp3Rewind(Mp3Decoder* decoder)
{
    if (decoder) mpg123_seek(decoder->handle, 0, SEEK_SET);
}

int Mp3Seek(Mp3Decoder* decoder, uint64_t frame)
{
    if (!decoder || frame > decoder->lengthFrames) return 0;
    // A frame equal to the length is accepted and lands at the end. mpg123_seek returns the new
    // offset, or a negative error code.
    return mpg123_seek(decoder->handle, (off_t)frame, SEEK_SET) >= 0;
}

void Mp3Close(Mp3Decoder* decoder)
{
    if (!decoder) return;
    mpg123_close(decoder->handle);
    mpg123_delete(decoder->handle);
    delete decoder;
}

#define QB_STRINGIFY2(x) #x
#define QB_STRINGIFY(x) QB_STRINGIFY2(x)

#ifndef QB_MPG123_VERSION
#define QB_MPG123_VERSION "(API " QB_STRINGIFY(MPG123_API_VERSION) ")"
#endif

const char* Mp3DecoderName() { return "libmpg123 " QB_MPG123_VERSION; }
