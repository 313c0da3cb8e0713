// The music player over SDL audio output and the MP3 decoder. Each stream has
// a decoding thread that keeps a ring of decoded frames about two seconds
// ahead of the output, so nothing on the frame loop ever waits for decoding.
#include "platform/audio.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/mp3.h"

namespace {

constexpr size_t ringFrames = 2 * mp3Rate;
constexpr size_t decodeChunk = 4096;
constexpr int maxStreams = 4;

struct AudioStream {
    uint32_t handle;
    Mp3Decoder* decoder;
    uint64_t lengthFrames;
    std::vector<int16_t> ring;          // ringFrames stereo frames
    uint64_t readFrames, writtenFrames; // totals; the ring holds written - read
    bool playing, looping, decoderDone, quit;
    // Play has been called at least once: only then is the loop flag the
    // caller's. The decoder holds at the end of the file until it is.
    bool played;
    bool endSynced;                     // the end sync of this pass has fired
    bool waitingForPlay;                // the decoder holds at the end for Play
    uint64_t position;
    AudioSyncProc sync;
    void* syncUser;
    std::thread worker;
};

struct AudioState {
    std::mutex lock;
    std::condition_variable wake;
    SDL_AudioDeviceID device;
    int initialised;
    int disabled;
    int opens;                          // devices opened so far
    uint32_t nextHandle;
    AudioStream* streams[maxStreams];
};
AudioState audio;

AudioStream* Find(uint32_t handle)
{
    for (AudioStream* s : audio.streams)
        if (s && s->handle == handle) return s;
    return nullptr;
}

void DecodeLoop(AudioStream* s)
{
    std::vector<int16_t> chunk(decodeChunk * 2);
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(audio.lock);
            audio.wake.wait(guard, [s] {
                return s->quit || (!s->decoderDone && s->writtenFrames - s->readFrames + decodeChunk <= ringFrames);
            });
            if (s->quit) return;
        }
        size_t got = Mp3Read(s->decoder, chunk.data(), decodeChunk);
        if (got == 0) {
            // The end of the file. Whether it starts again is the caller's
            // choice, so wait for Play when it has not come yet: a short file
            // on a busy machine is decoded to its end long before.
            bool loop, fire;
            AudioSyncProc sync;
            void* user;
            {
                std::unique_lock<std::mutex> guard(audio.lock);
                s->waitingForPlay = !s->played;
                audio.wake.notify_all();
                audio.wake.wait(guard, [s] { return s->quit || s->played; });
                s->waitingForPlay = false;
                if (s->quit) return;
                loop = s->looping;
                fire = !s->endSynced;
                s->endSynced = true;
                sync = s->sync;
                user = s->syncUser;
            }
            if (sync && fire) sync(0, s->handle, 0, user);
            if (loop) {
                Mp3Rewind(s->decoder);
                got = Mp3Read(s->decoder, chunk.data(), decodeChunk);
            }
            std::lock_guard<std::mutex> guard(audio.lock);
            if (got == 0) {
                // A later Play with the loop flag clears this and rewinds.
                s->decoderDone = true;
                audio.wake.notify_all();
                continue;
            }
            s->endSynced = false;
        }
        std::lock_guard<std::mutex> guard(audio.lock);
        for (size_t i = 0; i < got; i++) {
            const size_t at = (size_t)((s->writtenFrames + i) % ringFrames) * 2;
            s->ring[at] = chunk[i * 2];
            s->ring[at + 1] = chunk[i * 2 + 1];
        }
        s->writtenFrames += got;
        audio.wake.notify_all();
    }
}

void RenderLocked(int16_t* out, size_t frames)
{
    std::memset(out, 0, frames * 4);
    for (AudioStream* s : audio.streams) {
        if (!s || !s->playing) continue;
        const size_t available = (size_t)std::min<uint64_t>(s->writtenFrames - s->readFrames, frames);
        for (size_t i = 0; i < available; i++) {
            const size_t at = (size_t)((s->readFrames + i) % ringFrames) * 2;
            out[i * 2] = (int16_t)std::clamp(out[i * 2] + s->ring[at], -32768, 32767);
            out[i * 2 + 1] = (int16_t)std::clamp(out[i * 2 + 1] + s->ring[at + 1], -32768, 32767);
        }
        s->readFrames += available;
        s->position += available;
        if (available == 0 && s->decoderDone) s->playing = false;
    }
    audio.wake.notify_all();
}

std::atomic<int> outputGain{100};     // 0..100, 0 when muted
uint64_t nextStreamStart;

void DeviceCallback(void*, Uint8* stream, int bytes)
{
    std::lock_guard<std::mutex> guard(audio.lock);
    RenderLocked((int16_t*)stream, (size_t)bytes / 4);
    const int gain = outputGain.load(std::memory_order_relaxed);
    if (gain != 100) {
        int16_t* samples = (int16_t*)stream;
        for (size_t i = 0; i < (size_t)bytes / 2; i++)
            samples[i] = (int16_t)(samples[i] * gain / 100);
    }
}

void FreeStream(AudioStream* s)
{
    {
        std::lock_guard<std::mutex> guard(audio.lock);
        s->quit = true;
        for (AudioStream*& slot : audio.streams)
            if (slot == s) slot = nullptr;
    }
    audio.wake.notify_all();
    if (s->worker.joinable()) s->worker.join();
    Mp3Close(s->decoder);
    delete s;
}

// libasound, which SDL opens for its ALSA driver, writes its own blocks of
// lines to standard error when there is no sound card (and again at each try).
// Our log already says the device cannot be opened, so they are dropped: the
// handler is set in the library SDL will use (the same one, loaded once).
void AlsaSilent(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa()
{
    static bool done = false;
    if (done) return;
    done = true;
    void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!library) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(library, "snd_lib_error_set_handler"))) set(AlsaSilent);
    // Kept open: the handler must outlive every use of the library.
}

}  // namespace

uint32_t AudioGetVersion() { return audioVersion; }

void AudioDisableDevice(int disabled) { audio.disabled = disabled; }

int AudioInit(int, int frequency)
{
    if (audio.disabled) return 0;
    if (audio.initialised) {
        // One device for the whole show; one that went away (unplugged, its
        // server gone) is tried again here, and the show stays silent if it fails.
        if (SDL_GetAudioDeviceStatus(audio.device) != SDL_AUDIO_STOPPED) return 1;
        SDL_CloseAudioDevice(audio.device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audio.device = 0;
        audio.initialised = 0;
    }
    SilenceAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    SDL_AudioSpec want{}, have{};
    want.freq = frequency;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = DeviceCallback;
    audio.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (audio.device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    audio.initialised = 1;
    audio.opens++;
    return 1;
}

void AudioFree()
{
    for (AudioStream* s : audio.streams)
        if (s) FreeStream(s);
    if (audio.initialised) {
        SDL_CloseAudioDevice(audio.device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    audio.device = 0;
    audio.initialised = 0;
}

int AudioStart()
{
    if (!audio.initialised) return 0;
    SDL_PauseAudioDevice(audio.device, 0);
    return 1;
}

int AudioPause()
{
    if (!audio.initialised) return 0;
    SDL_PauseAudioDevice(audio.device, 1);
    return 1;
}

int AudioStop() { return AudioPause(); }

uint32_t AudioStreamCreateFile(const char* path)
{
    Mp3Decoder* decoder = Mp3Open(path);
    if (!decoder) return 0;
    AudioStream* s = new AudioStream{};
    s->decoder = decoder;
    s->lengthFrames = Mp3LengthFrames(decoder);
    if (nextStreamStart && s->lengthFrames)
        Mp3Seek(decoder, nextStreamStart % s->lengthFrames);
    nextStreamStart = 0;
    s->ring.assign(ringFrames * 2, 0);
    {
        std::lock_guard<std::mutex> guard(audio.lock);
        int free = -1;
        for (int i = 0; i < maxStreams; i++)
            if (!audio.streams[i]) free = i;
        if (free < 0) {
            Mp3Close(decoder);
            delete s;
            return 0;
        }
        s->handle = ++audio.nextHandle;
        audio.streams[free] = s;
    }
    try {
        s->worker = std::thread(DecodeLoop, s);
    } catch (const std::system_error&) {
        // No thread to be had (a process or memory limit): no music, no abort.
        std::lock_guard<std::mutex> guard(audio.lock);
        for (AudioStream*& slot : audio.streams)
            if (slot == s) slot = nullptr;
        Mp3Close(decoder);
        delete s;
        return 0;
    }
    return s->handle;
}

void AudioStreamFree(uint32_t stream)
{
    AudioStream* s;
    {
        std::lock_guard<std::mutex> guard(audio.lock);
        s = Find(stream);
    }
    if (s) FreeStream(s);
}

uint64_t AudioStreamGetLength(uint32_t stream)
{
    std::lock_guard<std::mutex> guard(audio.lock);
    AudioStream* s = Find(stream);
    return s ? s->lengthFrames * 4 : 0;
}

int AudioStreamPlay(uint32_t stream, int, int flags)
{
    std::lock_guard<std::mutex> guard(audio.lock);
    AudioStream* s = Find(stream);
    if (!s) return 0;
    s->playing = true;
    s->played = true;
    s->waitingForPlay = false;      // the decoder goes on as soon as it wakes
    s->looping = (flags & audioLoop) != 0;
    // A stream that ended without the loop flag starts again when asked to loop.
    if (s->looping && s->decoderDone) s->decoderDone = false;
    audio.wake.notify_all();
    return 1;
}

int AudioChannelSetSync(uint32_t stream, int type, uint64_t, AudioSyncProc proc, void* user)
{
    std::lock_guard<std::mutex> guard(audio.lock);
    AudioStream* s = Find(stream);
    if (!s || type != audioSyncEnd) return 0;
    s->sync = proc;
    s->syncUser = user;
    return 1;
}

void AudioRender(int16_t* out, size_t frames)
{
    std::lock_guard<std::mutex> guard(audio.lock);
    RenderLocked(out, frames);
}

size_t AudioStreamWaitDecoded(uint32_t stream, size_t frames)
{
    // The decoder stops a chunk short of a full ring.
    frames = std::min(frames, ringFrames - decodeChunk);
    std::unique_lock<std::mutex> guard(audio.lock);
    size_t ready = 0;
    audio.wake.wait(guard, [&] {
        AudioStream* s = Find(stream);
        if (!s) return true;
        ready = (size_t)std::min<uint64_t>(s->writtenFrames - s->readFrames, frames);
        return ready == frames || s->decoderDone || s->waitingForPlay;
    });
    return ready;
}

int AudioDeviceOpens() { return audio.opens; }

int AudioDeviceLost() { return audio.initialised && SDL_GetAudioDeviceStatus(audio.device) == SDL_AUDIO_STOPPED; }

uint64_t AudioStreamPosition(uint32_t stream)
{
    std::lock_guard<std::mutex> guard(audio.lock);
    AudioStream* s = Find(stream);
    return s ? s->position : 0;
}

void AudioSetGain(int volume, int muted)
{
    outputGain.store(muted ? 0 : std::clamp(volume, 0, 100), std::memory_order_relaxed);
}

void AudioSetNextStreamStart(uint64_t frame) { nextStreamStart = frame; }
