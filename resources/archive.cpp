// Reading one member of the data archive with minizip. The archive is opened
// anew for each request and let go of before returning.
#include "resources/archive.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if QB_WEB
#include <sys/stat.h>
#else
#include <filesystem>
#endif
#include <unzip.h>
#include "core/log.h"

ArchiveSettings archiveSettings = {"demo.zip"};

void NormaliseArchivePath(char* path)
{
    if (path[0] == '\0') return;
    // Names are relative to the archive's root; a leading separator cannot match.
    if (path[0] == '\\') path[0] = ' ';
    for (char* p = path + 1; *p; p++)
        if (*p == '\\') *p = '/';
}

void FreeArchiveMember(ArchiveMember* member)
{
    free(member->data);
    member->data = nullptr;
    member->size = 0;
}

namespace {

// An archive in memory, seen by minizip as a file.
struct MemoryFile {
    const uint8_t* data;
    size_t size;
    size_t position;
};

voidpf MemoryOpen(voidpf opaque, const char*, int mode)
{
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    auto* file = static_cast<MemoryFile*>(opaque);
    file->position = 0;
    return file;
}

uLong MemoryRead(voidpf, voidpf stream, void* buffer, uLong size)
{
    auto* file = static_cast<MemoryFile*>(stream);
    size_t left = file->position < file->size ? file->size - file->position : 0;
    size_t n = size < left ? size : left;
    if (n != 0) memcpy(buffer, file->data + file->position, n);
    file->position += n;
    return (uLong)n;
}

uLong MemoryWrite(voidpf, voidpf, const void*, uLong) { return 0; }

long MemoryTell(voidpf, voidpf stream) { return (long)static_cast<MemoryFile*>(stream)->position; }

long MemorySeek(voidpf, voidpf stream, uLong offset, int origin)
{
    auto* file = static_cast<MemoryFile*>(stream);
    size_t base;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = file->position; break;
    case ZLIB_FILEFUNC_SEEK_END: base = file->size; break;
    default: return -1;
    }
    if (offset > file->size || base > file->size - offset) return -1;
    file->position = base + offset;
    return 0;
}

int MemoryClose(voidpf, voidpf) { return 0; }
int MemoryError(voidpf, voidpf) { return 0; }

// archiveBytes: the archive's length, which no member's compressed data exceeds.
// Loading asks for some two hundred members: a missing archive is said once,
// and the reads that failed with it are counted (LogArchiveOpenFailures).
struct OpenFailures {
    char path[256];
    int count;
};
OpenFailures openFailures;

// quietRepeats: after the first failure for this archive, only count.
int ReadMember(unzFile zip, unsigned long long archiveBytes, char* path, ArchiveKind kind, ArchiveMember* member,
               const char* displayName, bool quietRepeats = false)
{
    bool image = kind == ArchiveImage;
    if (zip == nullptr) {
        if (!quietRepeats) {
            LogProblem("Cannot open ZIP file\n");
        } else if (openFailures.count == 0 || strcmp(openFailures.path, archiveSettings.archivePath) != 0) {
            LogArchiveOpenFailures();
            LogProblem("Cannot open ZIP file %s\n", archiveSettings.archivePath);
            snprintf(openFailures.path, sizeof openFailures.path, "%s", archiveSettings.archivePath);
            openFailures.count = 1;
        } else {
            openFailures.count++;
        }
        return 0;
    }
    unz_global_info global;
    int err = unzGetGlobalInfo(zip, &global);
    if (err != UNZ_OK) {
        LogProblem(image ? "Rrror %d with zipfile in unzGetGlobalInfo \n"
                        : "Error %d with zipfile in unzGetGlobalInfo \n", err);
        unzClose(zip);
        return 0;
    }
    NormaliseArchivePath(path);
    if (unzLocateFile(zip, path, 2) != UNZ_OK) {
        LogProblem("File %s not found in the zipfile\n", path);
        unzClose(zip);
        return 0;
    }
    unz_file_info info;
    err = unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    if (err != UNZ_OK) {
        LogProblem("Error %d with zipfile in unzGetCurrentFileInfo\n", err);
        LogProblem(image ? "JPG not found: <%s>!!!!!!!\n" : "File not found: <%s>!!!!!!!\n", path);
        unzClose(zip);
        return 0;
    }
    // The directory is not trusted: no block is sized from an absurd claim.
    if (info.uncompressed_size > maxArchiveMemberSize) {
        LogProblem("File %s is too large: %lu bytes\n", path, (unsigned long)info.uncompressed_size);
        unzClose(zip);
        return 0;
    }
    // Nor is a size that the compressed data cannot hold: the compressed data
    // lies within the archive, stored data is as long as it is, and deflate
    // expands at most 1032 times. Other methods cannot be read anyway.
    unsigned long long compressed = info.compressed_size < archiveBytes ? info.compressed_size : archiveBytes;
    unsigned long long bound = info.compression_method == 0 ? compressed : compressed * 1032ull + 1032;
    if (info.uncompressed_size > bound) {
        LogProblem("File %s claims %lu bytes, more than its %llu compressed bytes can hold\n", path,
                  (unsigned long)info.uncompressed_size, compressed);
        unzClose(zip);
        return 0;
    }
    uint32_t size = (uint32_t)info.uncompressed_size;
    err = unzOpenCurrentFile(zip);
    if (err != UNZ_OK) LogProblem("Error %d with zipfile in unzOpenCurrentFile\n", err);

    // One byte at least, so that an empty member still yields a block.
    uint8_t* data = static_cast<uint8_t*>(malloc(size != 0 ? size : 1));
    if (data == nullptr) {
        LogProblem("Error allocating memory\n");
        unzCloseCurrentFile(zip);
        unzClose(zip);
        return -104;
    }
    if (image) LogPrintf("Loading JPG: <%s> %dKb...", displayName ? displayName : path, (int)(size / 1024));

    int got = unzReadCurrentFile(zip, data, size);
    if (got < 0) {
        LogProblem("Error %d with zipfile in unzReadCurrentFile\n", got);
        unzCloseCurrentFile(zip);
        free(data);
        unzClose(zip);
        return 0;
    }
    if ((uint32_t)got != size) {
        LogProblem("Error: %s read short, %d of %u bytes\n", path, got, size);
        unzCloseCurrentFile(zip);
        free(data);
        unzClose(zip);
        return 0;
    }
    err = unzCloseCurrentFile(zip);
    if (err != UNZ_OK) LogProblem("Error %d with zipfile in unzCloseCurrentFile\n", err);
    if (image) LogPrintf("Done.\n");
    unzClose(zip);
    member->data = data;
    member->size = size;
    return 1;
}

}  // namespace

int ReadArchiveMember(char* path, ArchiveKind kind, ArchiveMember* member, const char* displayName)
{
#if QB_WEB
    struct stat status;
    unsigned long long archiveBytes = stat(archiveSettings.archivePath, &status) == 0 ? status.st_size : 0;
#else
    std::error_code error;
    uintmax_t archiveBytes = std::filesystem::file_size(archiveSettings.archivePath, error);
    if (error) archiveBytes = 0;   // then unzOpen fails as well
#endif
    return ReadMember(unzOpen(archiveSettings.archivePath), archiveBytes, path, kind, member, displayName, true);
}

void LogArchiveOpenFailures()
{
    if (openFailures.count > 1)
        LogProblem("Cannot open ZIP file %s: %d reads failed\n", openFailures.path, openFailures.count);
    openFailures.count = 0;
}

bool ArchiveHasMember(const char* path)
{
    char name[256];
    if (std::strlen(path) >= sizeof name) return false;
    std::strcpy(name, path);
    NormaliseArchivePath(name);
    unzFile zip = unzOpen(archiveSettings.archivePath);
    if (zip == nullptr) return false;
    const bool found = unzLocateFile(zip, name, 2) == UNZ_OK;
    unzClose(zip);
    return found;
}

int ReadArchiveMemberFromMemory(const uint8_t* archive, size_t archiveSize, char* path, ArchiveKind kind,
                                ArchiveMember* member, const char* displayName)
{
    MemoryFile file = {archive, archiveSize, 0};
    zlib_filefunc_def functions = {MemoryOpen, MemoryRead, MemoryWrite, MemoryTell,
                                   MemorySeek, MemoryClose, MemoryError, &file};
    return ReadMember(unzOpen2("memory", &functions), archiveSize, path, kind, member, displayName);
}
