/*
 * Tests the MP3 music path against the fixture's one-second generated tone: the decoder's length,
 * a stream's byte length, looping and non-looping playback pulled through the mixer, the log lines
 * of track changes, and pause on a real output device. Every test starts from ToneFixture's
 * temporary directory and captured log. Streams are created, played, pulled and freed in that
 * order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/demo.h"
#include "app/music.h"
#include "core/log.h"
#include "platform/audio.h"
#include "platform/mp3.h"
#include "tests/music_fixture.h"

namespace fs = std::filesystem;

namespace {

struct MusicFixture : ToneFixture {};

// Waits, with no time limit, until the output device has moved the stream past `position`.
void WaitForOutputPast(uint32_t stream, uint64_t position)
{
    while (AudioStreamPosition(stream) <= position) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(MusicFixture, DecodedLengthIsFramesTimesFour)
{
    Mp3Decoder* d = Mp3Open(Path("tone.mp3").c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Mp3LengthFrames(d), 44100u);
    Mp3Close(d);
    const uint32_t s = AudioStreamCreateFile(Path("tone.mp3").c_str());
    ASSERT_NE(s, 0u);
    // Four bytes per frame: two channels of 16-bit samples, so 44100 frames give the 176400 bytes
    // the music log reports.
    EXPECT_EQ(AudioStreamGetLength(s), 44100u * 4);
    AudioStreamFree(s);
    EXPECT_EQ(Mp3Open(Path("missing.mp3").c_str()), nullptr);
}

TEST_F(MusicFixture, LoopingStreamStartsAgainAtTheEnd)
{
    const uint32_t s = AudioStreamCreateFile(Path("tone.mp3").c_str());
    ASSERT_NE(s, 0u);
    AudioStreamPlay(s, 0, audioLoop);
    // Samples are interleaved two per frame, so index 44100 * 2 starts the second pass and 2 *
    // 44100 * 2 the third; the first 2000 frames of each pass must match.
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
    // Without the loop flag the stream yields exactly one pass, then nothing, and its position
    // stays at the last frame.
    EXPECT_EQ(Pull(s, 44100).size(), 44100u * 2);
    EXPECT_TRUE(Pull(s, 5000).empty());
    EXPECT_EQ(AudioStreamPosition(s), 44100u);
    AudioStreamFree(s);
}

// Each change of track is logged, in order. Held R restarts the first track
// on every frame: restarts of the track already playing add nothing.
TEST_F(MusicFixture, TrackChangeLogsInOrderAndRestartsOnce)
{
    ApplyDefaultSettings();
    snprintf(settings.musicFile[0], sizeof settings.musicFile[0], "%s", Path("tone.mp3").c_str());
    snprintf(settings.musicFile[1], sizeof settings.musicFile[1], "%s", Path("missing.mp3").c_str());
    // With the device refused, each track start logs the sound device line before the file line.
    AudioDisableDevice(1);
    InitMusic();
    StartMusic(1);
    for (int frame = 0; frame < 5; frame++)
        SwitchMusic(1);
    EXPECT_NE(0u, CurrentMusicStream()) << "the track still restarts";
    // The second switch to the track already playing logs nothing, so the log holds three entries,
    // not four.
    SwitchMusic(2);
    SwitchMusic(2);
    SwitchMusic(1);
    const std::string loaded = "MP3 decoder " + std::string(Mp3DecoderName()) + " was loaded\r\n";
    const std::string first = loaded + "Can't initialize sound device\r\n"
                              "Streaming file " + Path("tone.mp3") + "  [176400 bytes]\r\n";
    const std::string second = loaded + "Can't initialize sound device\r\n"
                               "Cannot load file " + Path("missing.mp3") + "\r\n";
    EXPECT_EQ(Log(), first + second + first);
}

TEST_F(MusicFixture, PauseAndResumeAtTheSameSample)
{
    if (!AudioInit(-1, 44100)) GTEST_SKIP() << "no audio output (set SDL_AUDIODRIVER=dummy)";
    const uint32_t s = AudioStreamCreateFile(Path("tone.mp3").c_str());
    AudioStart();
    AudioStreamPlay(s, 0, audioLoop);
    // Waiting until the device has played something makes the paused position nonzero.
    WaitForOutputPast(s, 0);
    // The pause takes the device's lock: no callback runs after it returns.
    AudioPause();
    const uint64_t paused = AudioStreamPosition(s);
    EXPECT_GT(paused, 0u);
    // Position must not move during 150 ms of pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(AudioStreamPosition(s), paused);
    AudioStart();
    WaitForOutputPast(s, paused);
    AudioStreamFree(s);
    AudioFree();
}

}  // namespace
