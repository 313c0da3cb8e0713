// The loop decision and the output device over a whole show: whatever order
// stream creation, Play and the decoder's progress take, a looping stream
// starts again at its end; part changes keep one device open.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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

constexpr size_t toneFrames = 44100;   // the 1-second fixture tone

struct LoopFixture : ToneFixture {};

// Three passes' worth pulled: the second and third start with the first's samples.
void ExpectLoops(uint32_t s, const char* order)
{
    SCOPED_TRACE(order);
    const std::vector<int16_t> samples = Pull(s, 2 * toneFrames + 2000);
    ASSERT_EQ(samples.size(), (2 * toneFrames + 2000) * 2);
    for (size_t i = 0; i < 2000 * 2; i++) {
        ASSERT_EQ(samples[toneFrames * 2 + i], samples[i]) << i;
        ASSERT_EQ(samples[2 * toneFrames * 2 + i], samples[i]) << i;
    }
}

TEST_F(LoopFixture, LoopDecisionWaitsForPlayInEveryOrder)
{
    {
        // The decoder reaches the end (the ring holds the whole file) before Play:
        // the order that lost the loop on a busy machine, here made certain.
        const uint32_t s = AudioStreamCreateFile(Path("tone.mp3").c_str());
        ASSERT_NE(s, 0u);
        EXPECT_EQ(AudioStreamWaitDecoded(s, 60000), toneFrames);
        AudioStreamPlay(s, 0, audioLoop);
        ExpectLoops(s, "play after the decoder reached the end");
        AudioStreamFree(s);
    }
    {
        const uint32_t s = AudioStreamCreateFile(Path("tone.mp3").c_str());
        AudioStreamPlay(s, 0, audioLoop);
        ExpectLoops(s, "play at once");
        AudioStreamFree(s);
    }
    {
        // Played once without the loop flag, the stream ends; asked again with
        // it, it starts from the beginning.
        const uint32_t s = AudioStreamCreateFile(Path("tone.mp3").c_str());
        AudioStreamPlay(s, 0, 0);
        EXPECT_EQ(Pull(s, toneFrames + 5000).size(), toneFrames * 2);
        AudioStreamPlay(s, 0, audioLoop);
        const std::vector<int16_t> again = Pull(s, toneFrames + 2000);
        ASSERT_EQ(again.size(), (toneFrames + 2000) * 2);
        AudioStreamFree(s);
        const uint32_t fresh = AudioStreamCreateFile(Path("tone.mp3").c_str());
        AudioStreamPlay(fresh, 0, 0);
        const std::vector<int16_t> first = Pull(fresh, 2000);
        ASSERT_EQ(first.size(), 2000u * 2);
        for (size_t i = 0; i < first.size(); i++) {
            ASSERT_EQ(again[i], first[i]) << i;
            ASSERT_EQ(again[toneFrames * 2 + i], first[i]) << i;
        }
        AudioStreamFree(fresh);
    }
    {
        // The caller changes its mind before the end: the last Play counts.
        const uint32_t s = AudioStreamCreateFile(Path("tone.mp3").c_str());
        AudioStreamPlay(s, 0, audioLoop);
        AudioStreamPlay(s, 0, 0);
        EXPECT_EQ(Pull(s, 2 * toneFrames).size(), toneFrames * 2);
        AudioStreamFree(s);
    }
}

TEST_F(LoopFixture, StreamFreedWhileItsDecoderWaitsForPlay)
{
    const uint32_t s = AudioStreamCreateFile(Path("tone.mp3").c_str());
    EXPECT_EQ(AudioStreamWaitDecoded(s, 60000), toneFrames);
    AudioStreamFree(s);     // must not hang on the held decoder
    EXPECT_EQ(AudioStreamPosition(s), 0u);
}

TEST_F(LoopFixture, PartChangesKeepOneDeviceOpen)
{
    ApplyDefaultSettings();
    for (int t = 0; t < 3; t++)
        snprintf(settings.musicFile[t], sizeof settings.musicFile[t], "%s", Path("tone.mp3").c_str());
    const int before = AudioDeviceOpens();
    InitMusic();
    if (AudioDeviceOpens() == before) GTEST_SKIP() << "no audio output (set SDL_AUDIODRIVER=dummy)";
    StartMusic(1);
    SwitchMusic(2);
    SwitchMusic(3);
    EXPECT_EQ(AudioDeviceOpens(), before + 1);
    // The kept device plays the new track.
    const uint32_t s = CurrentMusicStream();
    ASSERT_NE(s, 0u);
    while (AudioStreamPosition(s) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The log is the same as with a device opened per track.
    const std::string once = "MP3 decoder " + std::string(Mp3DecoderName()) + " was loaded\r\nStreaming file " +
                             Path("tone.mp3") + "  [176400 bytes]\r\n";
    EXPECT_EQ(Log(), once + once + once);
    StopMusic();
    InitMusic();
    EXPECT_EQ(AudioDeviceOpens(), before + 2) << "after the show's end a new device is opened";
}

// The disk driver writing into a full device drops its device on the first
// write: what a sound card unplugged in the middle of the show looks like.
TEST_F(LoopFixture, DeviceThatGoesAwayLeavesTheShowSilent)
{
    const char* driver = getenv("SDL_AUDIODRIVER");
    const std::string saved = driver ? driver : "";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/full", 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    ApplyDefaultSettings();
    for (int t = 0; t < 3; t++)
        snprintf(settings.musicFile[t], sizeof settings.musicFile[t], "%s", Path("tone.mp3").c_str());
    InitMusic();
    const bool opened = AudioDeviceOpens() > 0 && !Log().empty() &&
                        Log().find("Can't initialize") == std::string::npos;
    if (opened) {
        StartMusic(1);
        while (!AudioDeviceLost()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Part changes, pause and the end go on as usual.
        SwitchMusic(2);
        ToggleMusicPause();
        ToggleMusicPause();
        SwitchMusic(3);
        EXPECT_NE(CurrentMusicStream(), 0u);
        StopMusic();
    }
    if (saved.empty()) unsetenv("SDL_AUDIODRIVER");
    else setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");
    if (!opened) GTEST_SKIP() << "no disk audio driver";
}

}  // namespace
