// Writes a short MP3 made with LAME: a sine tone whose pitch rises each second,
// so that any sample tells where in the file it came from.
#pragma once
#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

inline bool WriteTestMp3(const std::string& path, double seconds)
{
    lame_t lame = lame_init();
    lame_set_in_samplerate(lame, 44100);
    lame_set_out_samplerate(lame, 44100);
    lame_set_num_channels(lame, 2);
    lame_set_brate(lame, 192);
    if (lame_init_params(lame) < 0) return false;
    const int frames = (int)(seconds * 44100);
    std::vector<short> left(frames), right(frames);
    for (int i = 0; i < frames; i++) {
        const double t = i / 44100.0;
        left[i] = (short)(8000 * std::sin(2 * M_PI * (220 + 110 * std::floor(t)) * t));
        right[i] = (short)(8000 * std::sin(2 * M_PI * 330 * t));
    }
    std::vector<unsigned char> out(frames * 5 / 4 + 7200 * 2);
    int bytes = lame_encode_buffer(lame, left.data(), right.data(), frames, out.data(), (int)out.size());
    if (bytes < 0) return false;
    const int tail = lame_encode_flush(lame, out.data() + bytes, (int)out.size() - bytes);
    // The info tag goes over the placeholder first frame: it carries the
    // encoder delay and padding, so decoders return exactly `frames` samples.
    unsigned char tag[2880];
    const size_t tagBytes = lame_get_lametag_frame(lame, tag, sizeof tag);
    if (tagBytes > 0 && tagBytes <= (size_t)bytes) std::copy(tag, tag + tagBytes, out.begin());
    lame_close(lame);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fwrite(out.data(), 1, bytes + tail, f);
    std::fclose(f);
    return true;
}
