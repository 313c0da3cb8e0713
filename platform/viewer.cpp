// Paths, memory figures and the scaling rectangle of the player's additions.
#include "platform/viewer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The player's shared state; as a global it starts zeroed, so scaling begins at ScalingDefault,
// which ScaledRect's default branch treats as fit.
ViewerPlatform viewerPlatform;

// All four results are zero when any size is zero or negative. The offsets centre the picture and
// go negative when it is larger than the output (original in a small window), so it overhangs both
// edges equally.
void ScaledRect(int mode, int width, int height, int outWidth, int outHeight, int rect[4])
{
    int w = width, h = height;
    if (width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0) {
        rect[0] = rect[1] = rect[2] = rect[3] = 0;
        return;
    }
    switch (mode) {
    case ScalingStretch:
        w = outWidth;
        h = outHeight;
        break;
    case ScalingInteger: {
        // The largest whole factor for both sides, never below 1: 320x200 in 1920x1080 gives
        // min(6, 5) = 5, so 1600x1000 at 160, 40.
        const int k = std::max(1, std::min(outWidth / width, outHeight / height));
        w = width * k;
        h = height * k;
        break;
    }
    case ScalingOriginal:
        break;
    // Taken for fit, ScalingDefault and any unknown value. Aspects are compared by
    // cross-multiplying in 64 bits, and + width / 2 rounds to nearest. For 320x200 in 1920x1080,
    // 384000 > 345600, so the height limits: h = 1080, w = (345600 + 100) / 200 = 1728, at x = 96.
    default:
        // Fit: the limiting side fills the output, the other keeps the aspect.
        if ((int64_t)outWidth * height <= (int64_t)outHeight * width) {
            w = outWidth;
            h = (int)(((int64_t)outWidth * height + width / 2) / width);
        } else {
            h = outHeight;
            w = (int)(((int64_t)outHeight * width + height / 2) / height);
        }
        break;
    }
    rect[0] = (outWidth - w) / 2;
    rect[1] = (outHeight - h) / 2;
    rect[2] = w;
    rect[3] = h;
}

void FrameRectInMode(int frameWidth, int frameHeight, int modeWidth, int modeHeight, int rect[4])
{
    // A frame no larger than the mode on both sides is never enlarged inside it, only centred 1:1.
    if (frameWidth <= modeWidth && frameHeight <= modeHeight) {
        rect[0] = (modeWidth - frameWidth) / 2;
        rect[1] = (modeHeight - frameHeight) / 2;
        rect[2] = frameWidth;
        rect[3] = frameHeight;
        return;
    }
    // A real mode this small could not hold the frame: it is shown smaller.
    ScaledRect(ScalingFit, frameWidth, frameHeight, modeWidth, modeHeight, rect);
}

void FullScreenRects(int mode, int frameWidth, int frameHeight, int modeWidth, int modeHeight, int outWidth,
                     int outHeight, int source[4], int target[4])
{
    // Default becomes fit here, so it takes the frame-only branch below.
    if (mode == ScalingDefault)
        mode = ScalingFit;
    // The source is only the frame's rectangle in the back buffer, so the mode's border around it
    // is cropped and the scaling applies to the frame alone. Original and unknown sizes take the
    // whole-mode path.
    if (mode != ScalingOriginal && frameWidth > 0 && frameHeight > 0 && modeWidth > 0 && modeHeight > 0) {
        // Only the frame's place in the mode, scaled onto the screen.
        FrameRectInMode(frameWidth, frameHeight, modeWidth, modeHeight, source);
        ScaledRect(mode, source[2], source[3], outWidth, outHeight, target);
        return;
    }
    // The whole mode, the frame in its middle, fitted to the screen.
    source[0] = source[1] = 0;
    source[2] = modeWidth;
    source[3] = modeHeight;
    target[0] = target[1] = 0;
    target[2] = outWidth;
    target[3] = outHeight;
    // With no mode size the target stays the whole output, since no aspect can be computed.
    if (modeWidth <= 0 || modeHeight <= 0)
        return;
    // Truncating division: 640x480 on 1920x1080 gives 921600 > 691200, so the output is wider, and
    // the target is 1440 wide (1080 * 640 / 480) at x = 240, full height.
    if ((int64_t)outWidth * modeHeight > (int64_t)outHeight * modeWidth) {
        target[2] = (int)((int64_t)outHeight * modeWidth / modeHeight);
        target[0] = (outWidth - target[2]) / 2;
    } else {
        target[3] = (int)((int64_t)outWidth * modeHeight / modeWidth);
        target[1] = (outHeight - target[3]) / 2;
    }
}

// For 320x200 in a 1920x1040 room, the comfort area is 1728x936 and factor = min(5, 4) = 4, giving
// 1280x800. A zero frame, or a room so small that nine tenths truncates to 0, leaves the frame's
// own size.
void WindowClientSize(int width, int height, int roomWidth, int roomHeight, int* outWidth, int* outHeight)
{
    // Comfortably: nine tenths of the room, so the window does not fill the screen.
    const int comfortWidth = (int)((int64_t)roomWidth * 9 / 10), comfortHeight = (int)((int64_t)roomHeight * 9 / 10);
    *outWidth = width;
    *outHeight = height;
    if (width <= 0 || height <= 0 || comfortWidth <= 0 || comfortHeight <= 0)
        return;
    const int factor = std::min(comfortWidth / width, comfortHeight / height);
    if (factor >= 1) {
        *outWidth = width * factor;
        *outHeight = height * factor;
        return;
    }
    // Larger than the room (a frame at the desktop's size): the frame's shape, smaller.
    int rect[4];
    ScaledRect(ScalingFit, width, height, comfortWidth, comfortHeight, rect);
    *outWidth = rect[2];
    *outHeight = rect[3];
}

// Resolved on the first call and kept in a static buffer. readlink writes no terminator, so one is
// put at its length, or at 0 when it failed; the last slash and the name after it are then cut
// off.
const char* PlatformProgramDir()
{
    static char dir[4096];
    static int done;
    if (!done) {
        done = 1;
        const ssize_t n = readlink("/proc/self/exe", dir, sizeof dir - 1);
        dir[n > 0 ? n : 0] = 0;
        char* slash = strrchr(dir, '/');
        if (slash)
            *slash = 0;
        else
            dir[0] = 0;
    }
    return dir;
}

int PlatformFileExists(const char* path)
{
    struct stat st;
    // Only regular files count: a directory, a missing entry or a null path gives 0.
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

long PlatformResidentKiB()
{
    // The kernel's per-process status file, whose VmRSS line is counted in kB; strtol skips the
    // spaces before the number. 0 when the file or the line is absent.
    FILE* f = fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    long kib = 0;
    while (fgets(line, sizeof line, f))
        if (!strncmp(line, "VmRSS:", 6)) {
            kib = strtol(line + 6, nullptr, 10);
            break;
        }
    fclose(f);
    return kib;
}

#if !QB_WEB
// Natively the keys are the only controls.
int PlatformTakeSeekRequest(int*, double*) { return 0; }
int PlatformTakeVolumeRequest(int*, int*) { return 0; }
#endif

// The result lives in a static buffer that each call overwrites. A relative XDG_CONFIG_HOME is
// passed over in favour of HOME. Only base and the last level are made, so a missing parent of
// base makes mkdir fail, and why names it.
const char* PlatformConfigDir(char* why, size_t whySize)
{
    static char dir[4096];
    const char* xdg = getenv("XDG_CONFIG_HOME");
    const char* home = getenv("HOME");
    char base[4000];
    if (xdg && xdg[0] == '/')
        snprintf(base, sizeof base, "%s", xdg);
    else if (home && home[0] == '/')
        snprintf(base, sizeof base, "%s/.config", home);
    else {
        snprintf(why, whySize, "neither XDG_CONFIG_HOME nor HOME names a directory");
        return nullptr;
    }
    // EEXIST is accepted for any kind of entry, so the stat after it is what turns away a plain
    // file of that name.
    if (mkdir(base, 0700) != 0 && errno != EEXIST) {
        snprintf(why, whySize, "cannot make %s (%s)", base, strerror(errno));
        return nullptr;
    }
    struct stat st;
    if (stat(base, &st) != 0 || !S_ISDIR(st.st_mode)) {
        snprintf(why, whySize, "%s is not a directory", base);
        return nullptr;
    }
    snprintf(dir, sizeof dir, "%s/quellbrook", base);
    if (mkdir(dir, 0700) != 0 && errno != EEXIST) {
        snprintf(why, whySize, "cannot make %s (%s)", dir, strerror(errno));
        return nullptr;
    }
    if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
        snprintf(why, whySize, "%s is not a directory", dir);
        return nullptr;
    }
    return dir;
}

// The fsync before the rename puts the data on disk before the name points to it, so path holds
// either its old content or all of the new. On any failure the temporary is removed and path is
// left as it was.
int PlatformWriteFileAtomic(const char* path, const void* data, size_t size)
{
    char temporary[4200];
    // A name that would be cut short is refused rather than written somewhere else.
    if (snprintf(temporary, sizeof temporary, "%s.tmp", path) >= (int)sizeof temporary)
        return 0;
    FILE* f = fopen(temporary, "wb");
    if (!f)
        return 0;
    const bool written = fwrite(data, 1, size, f) == size;
    const bool flushed = fflush(f) == 0 && fsync(fileno(f)) == 0;
    // fclose is evaluated first, so the stream is closed whatever else failed.
    if (fclose(f) != 0 || !written || !flushed || rename(temporary, path) != 0) {
        remove(temporary);
        return 0;
    }
    return 1;
}
