// The remembered dialog choice: a few "key=value" lines. The file is outside
// input: anything unexpected makes it ignored with one log line; it is
// replaced by writing a new file and renaming it over the old one.
#include "app/usersettings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/frame.h"
#include "core/log.h"
#include "platform/viewer.h"
#include "video/modes.h"

namespace {

constexpr size_t maxFileSize = 1024;

int ParseValue(const char* text, long low, long high, int* value)
{
    char* end = nullptr;
    errno = 0;
    const long v = strtol(text, &end, 10);
    if (errno || end == text || *end || v < low || v > high)
        return 0;
    *value = (int)v;
    return 1;
}

// The remembered tick, kept while --resolution greys the box.
int rememberedNative;

// Set once the missing directory was told, so that saving does not tell it again.
int told;

// The file's path, or null after a log line saying why there is none.
const char* PathOrTell(const char* what)
{
    char why[512];
    const char* path = SettingsPath(why, sizeof why);
    if (!path && !told) {
        LogProblem("%s: %s\n", what, why);
        told = 1;
    }
    return path;
}

void Hook(DialogModel* dialog, int phase)
{
    if (phase == 0) {
        told = 0;
        RememberedChoice choice;
        if (!LoadRememberedChoice(&choice))
            return;
        rememberedNative = choice.native;
        if (!PreselectSetupDialog(dialog, choice.mode, choice.width, choice.height, choice.interlaced, choice.native))
            LogProblem("Remembered settings ignored: the display has no %d x %d mode at that depth\n", choice.width,
                      choice.height);
        return;
    }
    const char* path = PathOrTell("The settings cannot be saved");
    if (!path)
        return;
    const VideoSettings& v = videoSettings;
    const int native = frameRequest.width != 0 ? rememberedNative : v.nativeFrame;
    RememberedChoice choice{v.chosenMode, v.displayWidth, v.displayHeight, v.interlaced, native};
    char text[256];
    const size_t size = FormatRememberedChoice(choice, text, sizeof text);
    if (!size || !PlatformWriteFileAtomic(path, text, size))
        LogProblem("Cannot save the settings to %s\n", path);
}

}  // namespace

int ParseRememberedChoice(const char* text, size_t size, RememberedChoice* choice, char* why, size_t whySize)
{
    RememberedChoice c{-1, 0, 0, -1, 0};     // files from before the native box lack it
    size_t at = 0;
    int line = 0;
    while (at < size) {
        line++;
        size_t end = at;
        while (end < size && text[end] != '\n')
            end++;
        char buffer[64];
        const size_t length = end - at;
        if (length >= sizeof buffer) {
            snprintf(why, whySize, "line %d is too long", line);
            return 0;
        }
        memcpy(buffer, text + at, length);
        buffer[length] = 0;
        if (memchr(buffer, 0, length)) {
            snprintf(why, whySize, "line %d holds a zero byte", line);
            return 0;
        }
        at = end + 1;
        if (length == 0)
            continue;
        char* equals = strchr(buffer, '=');
        if (!equals) {
            snprintf(why, whySize, "line %d is not key=value", line);
            return 0;
        }
        *equals = 0;
        const char* key = buffer;
        const char* value = equals + 1;
        int ok = 0;
        if (!strcmp(key, "mode")) {
            ok = 1;
            if (!strcmp(value, "window")) c.mode = Windowed;
            else if (!strcmp(value, "32")) c.mode = FullScreen32;
            else if (!strcmp(value, "24")) c.mode = FullScreen24;
            else if (!strcmp(value, "16")) c.mode = FullScreen16;
            else ok = 0;
        } else if (!strcmp(key, "width")) {
            ok = ParseValue(value, 1, 16384, &c.width);
        } else if (!strcmp(key, "height")) {
            ok = ParseValue(value, 1, 16384, &c.height);
        } else if (!strcmp(key, "interlaced")) {
            ok = ParseValue(value, 0, 1, &c.interlaced);
        } else if (!strcmp(key, "native")) {
            ok = ParseValue(value, 0, 1, &c.native);
        } else {
            snprintf(why, whySize, "unknown key on line %d", line);
            return 0;
        }
        if (!ok) {
            snprintf(why, whySize, "bad value for %s on line %d", key, line);
            return 0;
        }
    }
    if (c.mode < 0 || c.interlaced < 0 || (c.mode != Windowed && (c.width == 0 || c.height == 0))) {
        snprintf(why, whySize, "a mode, its size or the interlaced choice is missing");
        return 0;
    }
    *choice = c;
    return 1;
}

size_t FormatRememberedChoice(const RememberedChoice& choice, char* text, size_t size)
{
    const char* mode = choice.mode == Windowed       ? "window"
                       : choice.mode == FullScreen32 ? "32"
                       : choice.mode == FullScreen24 ? "24"
                       : choice.mode == FullScreen16 ? "16"
                                                      : nullptr;
    if (!mode)
        return 0;
    const int n = choice.mode == Windowed
                      ? snprintf(text, size, "mode=window\ninterlaced=%d\nnative=%d\n", choice.interlaced ? 1 : 0,
                                 choice.native ? 1 : 0)
                      : snprintf(text, size, "mode=%s\nwidth=%d\nheight=%d\ninterlaced=%d\nnative=%d\n", mode,
                                 choice.width, choice.height, choice.interlaced ? 1 : 0, choice.native ? 1 : 0);
    return n > 0 && (size_t)n < size ? (size_t)n : 0;
}

const char* SettingsPath(char* why, size_t whySize)
{
    static char path[4200];
    const char* dir = PlatformConfigDir(why, whySize);
    if (!dir)
        return nullptr;
    snprintf(path, sizeof path, "%s/settings", dir);
    return path;
}

const char* RememberedChoicePath()
{
    char why[512];
    return SettingsPath(why, sizeof why);
}

int LoadRememberedChoice(RememberedChoice* choice)
{
    const char* path = PathOrTell("Remembered settings ignored");
    if (!path)
        return 0;
    struct stat st;
    if (stat(path, &st) != 0) {
        if (errno != ENOENT)
            LogProblem("Remembered settings ignored: cannot read %s (%s)\n", path, strerror(errno));
        return 0;
    }
    if (!S_ISREG(st.st_mode)) {
        LogProblem("Remembered settings ignored: %s is %s, not a settings file\n", path,
                  S_ISDIR(st.st_mode) ? "a directory" : "a special file");
        return 0;
    }
    FILE* f = fopen(path, "rb");
    if (!f) {
        LogProblem("Remembered settings ignored: cannot read %s (%s)\n", path, strerror(errno));
        return 0;
    }
    char text[maxFileSize + 1];
    const size_t size = fread(text, 1, sizeof text, f);
    const int failed = ferror(f);
    fclose(f);
    char why[128];
    if (failed)
        LogProblem("Remembered settings ignored: cannot read %s\n", path);
    else if (size > maxFileSize)
        LogProblem("Remembered settings ignored: %s is larger than %zu bytes\n", path, maxFileSize);
    else if (!ParseRememberedChoice(text, size, choice, why, sizeof why))
        LogProblem("Remembered settings ignored: %s in %s\n", why, path);
    else
        return 1;
    return 0;
}

void InstallRememberedChoice(int forget)
{
    const char* path = forget ? RememberedChoicePath() : nullptr;
    if (path)
        remove(path);
    setupDialogHook = Hook;
}
