#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/demo.h"
#include "app/music.h"
#include "core/log.h"
#include "mp3_fixture.h"
#include "platform/audio.h"
#include "platform/mp3.h"

namespace fs = std::filesystem;

namespace {

struct MusicFixture : ::testing::Test {
    fs::path dir;
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("qb_music_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        ASSERT_TRUE(WriteTestMp3((dir / "tone.mp3").string(), 1.0));
        InitLog();
        logState.mirrorToStderr = 0;
        AudioDisableDevice(0);
    }
    void TearDown() override
    {
        StopMusic();
        fs::remove_all(dir);
    }
    std::string Path(const char* name) { return (dir / name).string(); }
    std::string Log() { return std::string(logState.logText, logState.logLength); }
};

// Pulls `frames` of the stream through the output mixer, waiting for the
// decoder; gives up after `patience` without progress (a loaded machine can
// hold the decoding thread back for a while).
std::vector<int16_t> Pull(uint32_t stream, size_t frames,
                          std::chrono::milliseconds patience = std::chrono::seconds(10))
{
    std::vector<int16_t> out;
    const uint64_t start = AudioStreamPosition(stream);
    auto lastProgress = std::chrono::steady_clock::now();
    while (AudioStreamPosition(stream) - start < frames &&
           std::chrono::steady_clock::now() - lastProgress < patience) {
        const size_t want = std::min<size_t>(1024, frames - (AudioStreamPosition(stream) - start));
        std::vector<int16_t> chunk(want * 2);
        const uint64_t before = AudioStreamPosition(stream);
        AudioRender(chunk.data(), want);
        const size_t got = (size_t)(AudioStreamPosition(stream) - before);
        out.insert(out.end(), chunk.begin(), chunk.begin() + got * 2);
        if (got) lastProgress = std::chrono::steady_clock::now();
        if (got < want) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return out;
}

TEST_F(MusicFixture, DecodedLengthIsFramesTimesFour)
{
    Mp3Decoder* d = Mp3Open(Path("tone.mp3").c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Mp3LengthFrames(d), 44100u);
    Mp3Close(d);
    const uint32_t s = AudioStreamCreateFile(Path("tone.mp3").c_str());
    ASSERT_NE(s, 0u);
    EXPECT_EQ(AudioStreamGetLength(s), 44100u * 4);
    AudioStreamFree(s);
    EXPECT_EQ(Mp3Open(Path("missing.mp3").c_str()), nullptr);
}

TEST_F(MusicFixture, LoopingStreamStartsAgainAtTheEnd)
{
    const uint32_t s = AudioStreamCreateFile(Path("tone.mp3").c_str());
    ASSERT_NE(s, 0u);
    AudioStreamPlay(s, 0, audioLoop);
    const std::vector<int16_t> samples = Pull(s, 44100 * 2 + 2000);
    ASSERT_EQ(samples.size(), (44100u * 2 + 2000) * 2);
    for (size_t i = 0; i < 2000 * 2; i++) {
        ASSERT_EQ(samples[44100 * 2 + i], samples[i]) << i;
        ASSERT_EQ(samples[2 * 44100 * 2 + i], samples[i]) << i;
    }
    AudioStreamFree(s);
}

TEST_F(MusicFixture, StreamWithoutLoopEnds)
{
    const uint32_t s = AudioStreamCreateFile(Path("tone.mp3").c_str());
    AudioStreamPlay(s, 0, 0);
    EXPECT_EQ(Pull(s, 44100).size(), 44100u * 2);
    EXPECT_TRUE(Pull(s, 5000, std::chrono::milliseconds(300)).empty());
    EXPECT_EQ(AudioStreamPosition(s), 44100u);
    AudioStreamFree(s);
}

TEST_F(MusicFixture, TrackChangeLogsInOrder)
{
    ApplyDefaultSettings();
    snprintf(settings.musicFile[0], sizeof settings.musicFile[0], "%s", Path("tone.mp3").c_str());
    snprintf(settings.musicFile[1], sizeof settings.musicFile[1], "%s", Path("missing.mp3").c_str());
    AudioDisableDevice(1);
    InitMusic();
    StartMusic(1);
    SwitchMusic(2);
    const std::string loaded = "MP3 decoder " + std::string(Mp3DecoderName()) + " was loaded\r\n";
    const std::string want = loaded + "Can't initialize sound device\r\n"
                             "Streaming file " + Path("tone.mp3") + "  [176400 bytes]\r\n" +
                             loaded + "Can't initialize sound device\r\n"
                             "Cannot load file " + Path("missing.mp3") + "\r\n";
    EXPECT_EQ(Log(), want);
}

TEST_F(MusicFixture, PauseAndResumeAtTheSameSample)
{
    if (!AudioInit(-1, 44100)) GTEST_SKIP() << "no audio output (set SDL_AUDIODRIVER=dummy)";
    const uint32_t s = AudioStreamCreateFile(Path("tone.mp3").c_str());
    AudioStart();
    AudioStreamPlay(s, 0, audioLoop);
    for (int i = 0; i < 500 && AudioStreamPosition(s) == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    AudioPause();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));   // let a callback in flight finish
    const uint64_t paused = AudioStreamPosition(s);
    EXPECT_GT(paused, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(AudioStreamPosition(s), paused);
    AudioStart();
    for (int i = 0; i < 500 && AudioStreamPosition(s) == paused; i++) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GT(AudioStreamPosition(s), paused);
    AudioStreamFree(s);
    AudioFree();
}

}  // namespace
