// Output files written under a temporary name and renamed into place.
#include "platform/outputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// The files being written, for a signal handler that must clean up without
// locks or allocation: a slot is filled first and published last.
enum SlotState { SlotFree, SlotFilling, SlotRemove, SlotKeep };
struct PendingOutput {
    std::atomic<int> state;
    char target[4096];
    char temporary[4096];
};
constexpr int pendingSlots = 8;
PendingOutput pending[pendingSlots];

int Claim(const OutputFile* f, int keep)
{
    for (int i = 0; i < pendingSlots; i++) {
        int expected = SlotFree;
        if (!pending[i].state.compare_exchange_strong(expected, SlotFilling))
            continue;
        memcpy(pending[i].target, f->target, sizeof pending[i].target);
        memcpy(pending[i].temporary, f->temporary, sizeof pending[i].temporary);
        pending[i].state.store(keep ? SlotKeep : SlotRemove);
        return i;
    }
    return -1;      // more files at once than slots: only the normal clean-up
}

void Release(OutputFile* f)
{
    if (f->slot >= 0)
        pending[f->slot].state.store(SlotFree);
    f->slot = -1;
}

int Copy(char* to, size_t size, const char* from)
{
    const size_t length = strlen(from);
    if (length >= size) {
        errno = ENAMETOOLONG;
        return 0;
    }
    memcpy(to, from, length + 1);
    return 1;
}

#if QB_WEB
// The page's file system has one program and no links.
unsigned long long ProcessNumber() { return 0; }
char* realpath(const char*, char*) { return nullptr; }
#else
unsigned long long ProcessNumber() { return (unsigned long long)getpid(); }
#endif

// Creates a new file ".NAME.XXXXXX" beside the target; its descriptor, or -1.
int CreateTemporary(OutputFile* f)
{
    static std::atomic<unsigned> counter;
    const char* slash = strrchr(f->target, '/');
    const size_t directoryLength = slash ? (size_t)(slash - f->target) + 1 : 0;
    const char* name = f->target + directoryLength;
    if (directoryLength + strlen(name) + 9 >= sizeof f->temporary) {
        errno = ENAMETOOLONG;
        return -1;
    }
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; attempt++) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        unsigned long long mix = (unsigned long long)now.tv_nsec * 2654435761ull ^
                                 ProcessNumber() << 20 ^ (unsigned long long)counter.fetch_add(1) << 40;
        char suffix[7];
        for (int i = 0; i < 6; i++) {
            suffix[i] = letters[mix % 62];
            mix /= 62;
        }
        suffix[6] = 0;
        memcpy(f->temporary, f->target, directoryLength);
        snprintf(f->temporary + directoryLength, sizeof f->temporary - directoryLength, ".%s.%s", name, suffix);
        // The umask applies as it would to the file made in place.
        const int fd = open(f->temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The descriptor to write at: a new temporary file, or -2 to write at the
// target in place; -1 with errno set on failure.
int Begin(OutputFile* f, const char* path, int keepOnAbort)
{
    f->temporary[0] = 0;
    f->slot = -1;
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    if (!Copy(f->target, sizeof f->target, path))
        return -1;
    struct stat info{};
    const int exists = stat(path, &info) == 0;
    if (exists && !S_ISREG(info.st_mode))
        return -2;
    struct stat link{};
    if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
        // Renaming over a link would replace the link: the file it names is the target.
        char resolved[PATH_MAX];
        if (!exists || !realpath(path, resolved) || !Copy(f->target, sizeof f->target, resolved))
            return -2;
    }
    const int fd = CreateTemporary(f);
    if (fd < 0) {
        f->temporary[0] = 0;
        return -1;
    }
    f->slot = Claim(f, keepOnAbort);
    return fd;
}

}  // namespace

const char* OutputFileBegin(OutputFile* f, const char* path, int keepOnAbort)
{
    const int fd = Begin(f, path, keepOnAbort);
    if (fd == -1)
        return nullptr;
    if (fd >= 0)
        close(fd);
    return f->temporary[0] ? f->temporary : f->target;
}

int OutputFileEnd(OutputFile* f, int ok)
{
    if (!f->temporary[0]) {
        Release(f);
        return ok;
    }
    // No fsync: a shot is taken on the show's thread, which must not wait on
    // the disk; a failed write shows in the writes and in closing the file.
    if (ok)
        ok = rename(f->temporary, f->target) == 0;
    if (!ok) {
        const int why = errno;
        unlink(f->temporary);
        errno = why;
    }
    Release(f);
    f->temporary[0] = 0;
    return ok;
}

FILE* OutputFileOpen(OutputFile* f, const char* path)
{
    const int fd = Begin(f, path, 0);
    if (fd == -1)
        return nullptr;
    FILE* file = fd == -2 ? fopen(f->target, "wb") : fdopen(fd, "wb");
    if (!file) {
        const int why = errno;
        if (fd >= 0)
            close(fd);
        OutputFileEnd(f, 0);
        errno = why;
    }
    return file;
}

int OutputFileClose(OutputFile* f, FILE* file, int written)
{
    int ok = written && fflush(file) == 0 && !ferror(file);
    if (fclose(file) != 0)
        ok = 0;
    return OutputFileEnd(f, ok);
}

void OutputFileRemoveInPlace(const char* path)
{
    struct stat info{};
    if (path && lstat(path, &info) == 0 && S_ISREG(info.st_mode))
        unlink(path);
}

void OutputFileAbandonAll(char* line, size_t size)
{
    size_t length = strlen(line);
    auto add = [&](const char* text) {
        const size_t n = strlen(text);
        const size_t room = size - 1 - length;
        memcpy(line + length, text, n < room ? n : room);
        length += n < room ? n : room;
        line[length] = 0;
    };
    for (PendingOutput& p : pending) {
        const int state = p.state.load();
        if (state == SlotRemove) {
            unlink(p.temporary);
        } else if (state == SlotKeep) {
            add("; '");
            add(p.target);
            add("' is incomplete, kept as '");
            add(p.temporary);
            add("'");
        }
    }
}
