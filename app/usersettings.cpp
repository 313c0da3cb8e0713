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

// The reader takes one byte more than this, so a file of 1025 bytes or more is seen as too large
// rather than cut short.
constexpr size_t maxFileSize = 1024;

// Returns 1 and stores the value only when the whole text is one decimal number within low..high.
// "12x", an empty text or an overflow (errno set by strtol) give 0 and leave value untouched.
// errno is cleared first so that an older error does not count.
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

// count whole numbers separated by the characters of separators, each within
// its limits, nothing else.
int ParseFields(const char* text, const char* separators, int count, const long* low, const long* high,
                int* const* values)
{
    char field[32];
    for (int k = 0; k < count; k++) {
        // Every field but the last ends at its own separator, and the last runs to the end of the
        // text. With "x:" and "800x600:32", the fields are 800, 600 and 32.
        const char* end = k + 1 < count ? strchr(text, separators[k]) : text + strlen(text);
        // A missing separator, or a field of 32 characters or more, fails the whole text; fields
        // read before the failure are already stored.
        if (!end || (size_t)(end - text) >= sizeof field)
            return 0;
        memcpy(field, text, (size_t)(end - text));
        field[end - text] = 0;
        if (!ParseValue(field, low[k], high[k], values[k]))
            return 0;
        // Steps over the separator, except after the last field.
        text = end + (k + 1 < count ? 1 : 0);
    }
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

// The file as read at start: the base that every save keeps what it does not change.
RememberedChoice loaded{-1, 0, 0, -1, 0, 0, 0, 0, {0, 0, 0, 0}, 0};
int loadState;                  // 0 not read yet, 1 read

// loaded changes only after a successful write, so RememberWindow compares against what was last
// written. A choice that formats to nothing is logged as not saved.
void Save(const RememberedChoice& choice)
{
    const char* path = PathOrTell("The settings cannot be saved");
    if (!path)
        return;
    char text[512];
    const size_t size = FormatRememberedChoice(choice, text, sizeof text);
    if (!size || !PlatformWriteFileAtomic(path, text, size))
        LogProblem("Cannot save the settings to %s\n", path);
    else
        loaded = choice;
}

// Phase 0 reads the file and preselects its choice in the dialog; any other phase stores the
// dialog's result.
void Hook(DialogModel* dialog, int phase)
{
    if (phase == 0) {
        // Lets a missing configuration directory be told once per dialog, whether by loading or by
        // saving.
        told = 0;
        RememberedChoice choice;
        // Marked as read even when loading fails, so RememberedSettings does not read the file and
        // log again.
        loadState = 1;
        if (!LoadRememberedChoice(&choice))
            return;
        loaded = choice;
        rememberedNative = choice.native;
        // A mode of -1 means the file held no dialog choice, so there is nothing to preselect.
        if (choice.mode >= 0 &&
            !PreselectSetupDialog(dialog, choice.mode, choice.width, choice.height, choice.interlaced, choice.native))
            LogProblem("Remembered settings ignored: the display has no %d x %d mode at that depth\n", choice.width,
                      choice.height);
        return;
    }
    const VideoSettings& v = videoSettings;
    // With a requested frame width, the tick read from the file is kept instead of the current
    // native setting.
    const int native = frameRequest.width != 0 ? rememberedNative : v.nativeFrame;
    // Starting from loaded keeps the window and scaling keys that this save does not touch.
    RememberedChoice choice = loaded;
    choice.mode = v.chosenMode;
    choice.width = v.displayWidth;
    choice.height = v.displayHeight;
    choice.interlaced = v.interlaced;
    choice.native = native;
    // A windowed choice leaves the last full-screen mode as it was.
    if (v.chosenMode != Windowed) {
        choice.fullMode = v.chosenMode;
        choice.fullWidth = v.displayWidth;
        choice.fullHeight = v.displayHeight;
    }
    Save(choice);
}

}  // namespace

int ParseRememberedChoice(const char* text, size_t size, RememberedChoice* choice, char* why, size_t whySize)
{
    // mode and interlaced start at -1 to mean "not given"; the check after the loop relies on
    // this.
    RememberedChoice c{-1, 0, 0, -1, 0, 0, 0, 0, {0, 0, 0, 0}, 0};     // files from before the native box lack it
    int keys = 0;
    size_t at = 0;
    int line = 0;
    // A last line without a newline is still read; at then passes size and the loop ends.
    while (at < size) {
        line++;
        size_t end = at;
        while (end < size && text[end] != '\n')
            end++;
        char buffer[64];
        const size_t length = end - at;
        // The buffer holds at most 63 bytes of a line plus its terminator.
        if (length >= sizeof buffer) {
            snprintf(why, whySize, "line %d is too long", line);
            return 0;
        }
        memcpy(buffer, text + at, length);
        buffer[length] = 0;
        // A zero byte would end the string early for strchr and strcmp, so such a line is refused.
        if (memchr(buffer, 0, length)) {
            snprintf(why, whySize, "line %d holds a zero byte", line);
            return 0;
        }
        at = end + 1;
        // Blank lines are skipped and not counted. Nothing is trimmed, so "mode = window" is an
        // unknown key.
        if (length == 0)
            continue;
        // Splits at the first '='; the value keeps any later one.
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
        } else if (!strcmp(key, "fullscreen")) {
            // WxH:BITS
            int bits = 0;
            const long low[] = {1, 1, 16}, high[] = {16384, 16384, 32};
            int* const fields[] = {&c.fullWidth, &c.fullHeight, &bits};
            ok = ParseFields(value, "x:", 3, low, high, fields);
            // A depth within 16..32 other than 16, 24 or 32, such as 20, leaves fullMode 0, and
            // the line is refused.
            c.fullMode = bits == 32 ? FullScreen32 : bits == 24 ? FullScreen24 : bits == 16 ? FullScreen16 : 0;
            ok = ok && c.fullMode;
        } else if (!strcmp(key, "window")) {
            // X,Y,WxH
            const long low[] = {-32768, -32768, 100, 100}, high[] = {32767, 32767, 16384, 16384};
            int* const fields[] = {&c.window[0], &c.window[1], &c.window[2], &c.window[3]};
            // "10,20,800x600" gives x 10, y 20, width 800 and height 600; a width or height under
            // 100 is refused.
            ok = ParseFields(value, ",,x", 4, low, high, fields);
        } else if (!strcmp(key, "scaling")) {
            const char* const names[] = {"original", "fit", "integer", "stretch"};
            // The names follow the scaling modes upward from ScalingOriginal, the same order
            // FormatRememberedChoice writes them in.
            for (int m = 0; m < 4; m++)
                if (!strcmp(value, names[m]))
                    c.scaling = ScalingOriginal + m;
            ok = c.scaling != 0;
        } else {
            snprintf(why, whySize, "unknown key on line %d", line);
            return 0;
        }
        if (!ok) {
            snprintf(why, whySize, "bad value for %s on line %d", key, line);
            return 0;
        }
        // A key given twice counts twice, and the later value wins.
        keys++;
    }
    // The dialog's choice is whole or absent (a file of a window run may lack it).
    const int dialogKeys = c.mode >= 0 || c.width || c.height || c.interlaced >= 0;
    if (!keys || (dialogKeys && (c.mode < 0 || c.interlaced < 0 ||
                                 (c.mode != Windowed && (c.width == 0 || c.height == 0))))) {
        snprintf(why, whySize, "a mode, its size or the interlaced choice is missing");
        return 0;
    }
    *choice = c;
    return 1;
}

size_t FormatRememberedChoice(const RememberedChoice& choice, char* text, size_t size)
{
    // Gives the depth text of a full-screen mode, and null for any other mode.
    auto depth = [](int mode) {
        return mode == FullScreen32 ? "32" : mode == FullScreen24 ? "24" : mode == FullScreen16 ? "16" : nullptr;
    };
    size_t used = 0;
    auto add = [&](const char* format, auto... values) {
        // snprintf returns the length it wanted, so used keeps counting past a full buffer and the
        // final check catches the truncation. Once used reaches size, later calls get no room.
        const int n = snprintf(text + used, used < size ? size - used : 0, format, values...);
        used += n > 0 ? (size_t)n : 0;
    };
    // A windowed choice writes no size, and mode -1 writes no dialog lines at all. Any other mode
    // that is not full screen makes the whole text fail.
    if (choice.mode == Windowed)
        add("mode=window\ninterlaced=%d\nnative=%d\n", choice.interlaced ? 1 : 0, choice.native ? 1 : 0);
    else if (depth(choice.mode))
        add("mode=%s\nwidth=%d\nheight=%d\ninterlaced=%d\nnative=%d\n", depth(choice.mode), choice.width,
            choice.height, choice.interlaced ? 1 : 0, choice.native ? 1 : 0);
    else if (choice.mode >= 0)
        return 0;
    if (depth(choice.fullMode))
        add("fullscreen=%dx%d:%s\n", choice.fullWidth, choice.fullHeight, depth(choice.fullMode));
    if (choice.window[2] > 0)
        add("window=%d,%d,%dx%d\n", choice.window[0], choice.window[1], choice.window[2], choice.window[3]);
    const char* const names[] = {"original", "fit", "integer", "stretch"};
    if (choice.scaling >= ScalingOriginal && choice.scaling <= ScalingStretch)
        add("scaling=%s\n", names[choice.scaling - ScalingOriginal]);
    // Returns 0 both when nothing was written and when the text did not fit.
    return used > 0 && used < size ? used : 0;
}

const char* SettingsPath(char* why, size_t whySize)
{
    // The buffer is static, so every call returns the same buffer and overwrites the previous
    // path.
    static char path[4200];
    const char* dir = PlatformConfigDir(why, whySize);
    if (!dir)
        return nullptr;
    snprintf(path, sizeof path, "%s/settings", dir);
    return path;
}

// The reason is dropped.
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
    // A file that does not exist is the normal first start and logs nothing; any other stat error
    // is logged.
    if (stat(path, &st) != 0) {
        if (errno != ENOENT)
            LogProblem("Remembered settings ignored: cannot read %s (%s)\n", path, strerror(errno));
        return 0;
    }
    // Directories and special files are refused before any attempt to open them.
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
    // Reads up to maxFileSize + 1 bytes; getting all of them means the file is larger than
    // allowed.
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

// A failure of remove is not reported. Setting loadState to 0 makes the next RememberedSettings
// read the file again.
void InstallRememberedChoice(int forget)
{
    const char* path = forget ? RememberedChoicePath() : nullptr;
    if (path)
        remove(path);
    loadState = 0;
    setupDialogHook = Hook;
}

// Reads the file at most once per install; without a file, it hands back the defaults held in
// loaded. The result is nonzero when any of the dialog, full-screen, window or scaling records is
// set.
int RememberedSettings(RememberedChoice* choice)
{
    if (!loadState) {
        loadState = 1;
        RememberedChoice c;
        if (LoadRememberedChoice(&c))
            loaded = c;
    }
    *choice = loaded;
    return loaded.mode >= 0 || loaded.fullMode || loaded.window[2] > 0 || loaded.scaling;
}

// The rectangle is taken only when its width and height are positive, and scaling 0 keeps the old
// mode. The file is written only when either differs from loaded, so calling again with the same
// values writes nothing.
void RememberWindow(const int rect[4], int scaling)
{
    RememberedChoice choice;
    RememberedSettings(&choice);
    if (rect[2] > 0 && rect[3] > 0)
        memcpy(choice.window, rect, sizeof choice.window);
    if (scaling)
        choice.scaling = scaling;
    if (memcmp(choice.window, loaded.window, sizeof choice.window) != 0 || choice.scaling != loaded.scaling)
        Save(choice);
}
