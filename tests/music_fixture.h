// A directory with a 1-second MP3 tone, the log captured, the output device
// allowed; and pulling a stream's samples through the output mixer.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/music.h"
#include "core/log.h"
#include "platform/audio.h"
#include "tests/mp3_fixture.h"

struct ToneFixture : ::testing::Test {
    std::filesystem::path dir;
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() / ("qb_tone_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        ASSERT_TRUE(WriteTestMp3((dir / "tone.mp3").string(), 1.0));
        InitLog();
        logState.mirrorToStderr = 0;
        AudioDisableDevice(0);
    }
    void TearDown() override
    {
        StopMusic();
        std::filesystem::remove_all(dir);
    }
    std::string Path(const char* name) { return (dir / name).string(); }
    std::string Log() { return std::string(logState.logText, logState.logLength); }
};

// Pulls up to `frames` of the stream through the output mixer. Waits on the
// decoder's state, never on the clock: it stops early only when the decoder
// can give no more (the end of a stream that does not loop).
inline std::vector<int16_t> Pull(uint32_t stream, size_t frames)
{
    std::vector<int16_t> out;
    while (out.size() / 2 < frames) {
        const size_t ready = AudioStreamWaitDecoded(stream, std::min<size_t>(1024, frames - out.size() / 2));
        if (ready == 0) break;
        std::vector<int16_t> chunk(ready * 2);
        const uint64_t before = AudioStreamPosition(stream);
        AudioRender(chunk.data(), ready);
        const size_t got = (size_t)(AudioStreamPosition(stream) - before);
        if (got == 0) break;
        out.insert(out.end(), chunk.begin(), chunk.begin() + got * 2);
    }
    return out;
}
