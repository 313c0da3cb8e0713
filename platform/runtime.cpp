// Signals, the frame-rate cap, file checks and driver names.
#include "platform/runtime.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/outputfile.h"
#include "platform/platform.h"
#include "platform/sdlstate.h"

namespace {

// Lock-free, so safe in a handler, which may run on any of our threads.
std::atomic<int> interrupted;           // signals received
std::atomic<int> signalsToStop{ 2 };    // the count that ends the program at once

void Say(const char* text)
{
    if (write(2, text, strlen(text)) < 0) {
    }
}

void OnInterrupt(int)
{
    const int count = interrupted.fetch_add(1) + 1;
    if (count < signalsToStop) {
        if (count > 1)
            Say("quellbrook: finishing the file first (once more to stop at once)\n");
        return;
    }
    // The handler may run on several threads at once: one ends the program.
    static std::atomic<int> stopping;
    if (stopping.exchange(1))
        for (;;)
            pause();
    // Asked again while finishing: out now, with no unfinished file left at
    // its name. One write, so that the line stays whole.
    static char line[9000];
    strcpy(line, "quellbrook: interrupted again; stopped at once");
    OutputFileAbandonAll(line, sizeof line - 1);
    strcat(line, "\n");
    Say(line);
    _exit(130);
}

struct FrameCap {
    int framesPerSecond;
    int started;
    uint32_t nextTick;
};
FrameCap frameCap;

}  // namespace

void PlatformCatchInterrupt()
{
    // SDL installs its own handler only where none is set, so ours stays.
    struct sigaction action{};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    const int caught[] = { SIGINT, SIGTERM, SIGHUP };
    for (int s : caught)
        sigaddset(&action.sa_mask, s);
    sigset_t unblock;
    sigemptyset(&unblock);
    for (int s : caught) {
        // A hang-up ignored by whoever started us (nohup) stays ignored.
        struct sigaction before{};
        if (s == SIGHUP && sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        sigaction(s, &action, nullptr);
        sigaddset(&unblock, s);
    }
    // One that arrived while blocked by our parent is taken now.
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
}

int PlatformInterrupted() { return interrupted != 0; }

void PlatformFinishOnSecondInterrupt(int finish) { signalsToStop = finish ? 3 : 2; }

void PlatformSetFrameCap(int framesPerSecond)
{
    frameCap = {};
    frameCap.framesPerSecond = framesPerSecond > 0 ? framesPerSecond : 0;
}

uint32_t PlatformFrameCapDelay()
{
    if (!frameCap.framesPerSecond)
        return 0;
    const uint32_t now = PlatformTicks();
    const uint32_t step = (uint32_t)(1000 / frameCap.framesPerSecond);
    if (!frameCap.started) {
        frameCap.started = 1;
        frameCap.nextTick = now + step;
        return 0;
    }
    const int32_t ahead = (int32_t)(frameCap.nextTick - now);
    if (ahead <= 0) {
        frameCap.nextTick = now + step;
        return 0;
    }
    frameCap.nextTick += step;
    return (uint32_t)ahead;
}

void PlatformFrameCapWait()
{
    const uint32_t delay = PlatformFrameCapDelay();
    if (delay)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
}

int PlatformCheckOutputPath(const char* path, char* error, size_t size)
{
    struct stat info{};
    if (!path || !*path) {
        snprintf(error, size, "no file name given");
        return 0;
    }
    if (stat(path, &info) == 0 && S_ISDIR(info.st_mode)) {
        snprintf(error, size, "'%s' is a directory", path);
        return 0;
    }
    const char* slash = strrchr(path, '/');
    const std::string directory = !slash ? std::string(".") : slash == path ? std::string("/")
                                                                              : std::string(path, slash);
    if (stat(directory.c_str(), &info) != 0) {
        snprintf(error, size, "cannot write '%s': no directory '%s'", path, directory.c_str());
        return 0;
    }
    if (!S_ISDIR(info.st_mode)) {
        snprintf(error, size, "cannot write '%s': '%s' is not a directory", path, directory.c_str());
        return 0;
    }
    if (access(directory.c_str(), W_OK) != 0) {
        snprintf(error, size, "cannot write '%s': %s", path, strerror(errno));
        return 0;
    }
    return 1;
}

int PlatformCheckInputFile(const char* path, char* error, size_t size)
{
    FILE* file = fopen(path, "rb");
    if (!file) {
        snprintf(error, size, "%s", strerror(errno));
        return 0;
    }
    fclose(file);
    struct stat info{};
    if (stat(path, &info) == 0 && S_ISDIR(info.st_mode)) {
        snprintf(error, size, "a directory, not a file");
        return 0;
    }
    return 1;
}

const char* PlatformVideoDriverName()
{
    const char* name = sdl.videoReady ? SDL_GetCurrentVideoDriver() : nullptr;
    return name ? name : "none";
}

const char* PlatformAudioDriverName()
{
    const char* name = SDL_WasInit(SDL_INIT_AUDIO) ? SDL_GetCurrentAudioDriver() : nullptr;
    return name ? name : "none";
}
