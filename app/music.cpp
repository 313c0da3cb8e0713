// The soundtrack: one looping MP3 stream at a time, switched at part changes.
#include "app/music.h"

#include "core/frame.h"
#include "core/log.h"
#include "platform/audio.h"
#include "platform/mp3.h"
#include "platform/platform.h"

struct MusicState {
    uint32_t musicStream;
    int musicPaused;
    int track;                  // the track started last, 0 for none
    int quiet;                  // a restart of the same track: nothing new to log
};
static MusicState music;

void (*musicEventHook)(int event, int track, int paused);
uint64_t musicStartFrame;

void MusicEndSync(uint32_t, uint32_t, uint32_t, void*) {}

void InitMusic()
{
    music.musicPaused = 0;
    if (!music.quiet) LogPrintf("MP3 decoder %s was loaded\n", Mp3DecoderName());
    // Headless runs and captures never open a sound device.
    if (platformOptions.headless) return;
    if (!AudioInit(-1, 44100) && !music.quiet) LogProblem("Can't initialize sound device\n");
}

void StartMusic(int track)
{
    if (track < 1 || track > 3) return;
    const char* name = settings.musicFile[track - 1];
    music.musicStream = AudioStreamCreateFile(name);
    music.track = track;
    if (music.musicStream) {
        AudioChannelSetSync(music.musicStream, audioSyncEnd, 0, MusicEndSync, nullptr);
        if (!music.quiet)
            LogPrintf("Streaming file %s  [%d bytes]\n", name, (int)AudioStreamGetLength(music.musicStream));
    } else if (!music.quiet) {
        LogProblem("Cannot load file %s\n", name);
    }
    AudioStart();
    if (music.musicStream) AudioStreamPlay(music.musicStream, 0, audioLoop);
    if (musicEventHook) musicEventHook(MusicStarted, track, music.musicPaused);
}

// Ends the track; the output device stays open.
static void EndTrack()
{
    AudioStop();
    AudioStreamFree(music.musicStream);
    music.musicStream = 0;
}

void SwitchMusic(int track)
{
    // Only the stream changes: closing and opening the device at each part
    // change risks a gap or a click (and the disk driver would start its file again).
    // Held R restarts the first track every frame: said once, not each time.
    music.quiet = track == music.track;
    EndTrack();
    if (musicEventHook) musicEventHook(MusicStopped, 0, music.musicPaused);
    InitMusic();
    StartMusic(track);
    music.quiet = 0;
}

void ToggleMusicPause()
{
    if (music.musicPaused == 0) {
        AudioPause();
        music.musicPaused = 1;
    } else {
        AudioStart();
        music.musicPaused = 0;
    }
    if (musicEventHook) musicEventHook(MusicPauseToggled, 0, music.musicPaused);
}

void StopMusic()
{
    EndTrack();
    AudioFree();
    music.track = 0;
    if (musicEventHook) musicEventHook(MusicStopped, 0, music.musicPaused);
}

uint32_t CurrentMusicStream() { return music.musicStream; }

void StartMusicAt(int track, uint64_t frame)
{
    AudioSetNextStreamStart(frame);
    musicStartFrame = frame;
    StartMusic(track);
    musicStartFrame = 0;
    AudioSetNextStreamStart(0);
}
