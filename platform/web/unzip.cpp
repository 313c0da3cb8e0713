// Reading zip archives for the web build, behind minizip's interface (see
// include/unzip.h): the structure is read here, with every offset and length
// checked against the archive, and deflated members are inflated by the page.
#include <unzip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/web/imports.h"

namespace {

// Signatures of the end record, the central entries and the local headers, compared as
// little-endian words.
constexpr uint32_t endSignature = 0x06054b50, centralSignature = 0x02014b50, localSignature = 0x04034b50;
// The whole archive is held in memory, so larger files are refused outright.
constexpr size_t maxArchiveBytes = 1u << 30;

// One open archive. located, info and localOffset belong to the last unzLocateFile; open, member,
// readPosition and inflateFailed belong to the member opened from it.
struct Zip {
    std::vector<uint8_t> bytes;
    uint32_t entries = 0, commentSize = 0;
    size_t centralStart = 0, centralEnd = 0;
    bool located = false;
    unz_file_info info = {};
    size_t localOffset = 0;
    bool open = false;
    std::vector<uint8_t> member;
    size_t readPosition = 0;
    int inflateFailed = 0;
};

// Zip fields are little-endian whatever the host's byte order.
uint32_t Read16(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
uint32_t Read32(const uint8_t* p) { return Read16(p) | Read16(p + 2) << 16; }

uint32_t Crc32(const uint8_t* data, size_t size)
{
    // Built on the first call; a nonzero table[1] marks it as built.
    static uint32_t table[256];
    if (!table[1])
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; i++) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Finds the end record and the central directory; false when there is none.
bool ReadDirectory(Zip* zip)
{
    const std::vector<uint8_t>& b = zip->bytes;
    if (b.size() < 22) return false;
    // The 22-byte end record can be followed by a comment of up to 65535 bytes. So the scan runs
    // from the last place the record can start back to the earliest one, lowest included: a
    // 100-byte file is scanned from 78 down to 0.
    const size_t lowest = b.size() > 22 + 65535 ? b.size() - 22 - 65535 : 0;
    for (size_t at = b.size() - 22 + 1; at-- > lowest;) {
        const uint8_t* p = b.data() + at;
        if (Read32(p) != endSignature) continue;
        const size_t centralSize = Read32(p + 12), centralStart = Read32(p + 16);
        // The central directory must lie wholly before the end record. The check subtracts instead
        // of adding, so huge stored values cannot wrap.
        if (centralStart > at || centralSize > at - centralStart) return false;
        zip->entries = Read16(p + 10);
        zip->commentSize = Read16(p + 20);
        zip->centralStart = centralStart;
        zip->centralEnd = centralStart + centralSize;
        return true;
    }
    return false;
}

// Takes ownership: the record is deleted when no directory is found, so callers get either a
// usable handle or null.
unzFile Finish(Zip* zip)
{
    if (!ReadDirectory(zip)) {
        delete zip;
        return nullptr;
    }
    return zip;
}

// Equal lengths, then ASCII letters folded to upper case. This is why every lookup ignores case,
// whatever caseSensitivity asks.
int NamesMatch(const uint8_t* a, size_t length, const char* b)
{
    if (strlen(b) != length) return 0;
    for (size_t i = 0; i < length; i++) {
        int x = a[i], y = (uint8_t)b[i];
        if (x >= 'a' && x <= 'z') x -= 32;
        if (y >= 'a' && y <= 'z') y -= 32;
        if (x != y) return 0;
    }
    return 1;
}

}  // namespace

unzFile unzOpen(const char* path)
{
    FILE* file = fopen(path, "rb");
    if (!file) return nullptr;
    Zip* zip = new Zip;
    long size = -1;
    if (fseek(file, 0, SEEK_END) == 0) size = ftell(file);
    if (size < 0 || (size_t)size > maxArchiveBytes || fseek(file, 0, SEEK_SET) != 0) {
        fclose(file);
        delete zip;
        return nullptr;
    }
    zip->bytes.resize((size_t)size);
    // A short read shrinks bytes to what arrived, so every later bound is checked against the data
    // actually held.
    const size_t got = fread(zip->bytes.data(), 1, (size_t)size, file);
    fclose(file);
    zip->bytes.resize(got);
    return Finish(zip);
}

unzFile unzOpen2(const char* path, zlib_filefunc_def* f)
{
    voidpf stream = f->zopen_file(f->opaque, path, ZLIB_FILEFUNC_MODE_READ);
    if (!stream) return nullptr;
    Zip* zip = new Zip;
    long size = -1;
    if (f->zseek_file(f->opaque, stream, 0, ZLIB_FILEFUNC_SEEK_END) == 0) size = f->ztell_file(f->opaque, stream);
    // When sizing or rewinding fails, bytes stays empty and Finish then rejects it, having under
    // 22 bytes; the stream is closed either way.
    if (size >= 0 && (size_t)size <= maxArchiveBytes && f->zseek_file(f->opaque, stream, 0, ZLIB_FILEFUNC_SEEK_SET) == 0) {
        zip->bytes.resize((size_t)size);
        zip->bytes.resize(f->zread_file(f->opaque, stream, zip->bytes.data(), (uLong)size));
    }
    f->zclose_file(f->opaque, stream);
    return Finish(zip);
}

int unzClose(unzFile file)
{
    if (!file) return UNZ_PARAMERROR;
    // This frees the archive bytes and any member still open with it.
    delete static_cast<Zip*>(file);
    return UNZ_OK;
}

int unzGetGlobalInfo(unzFile file, unz_global_info* info)
{
    if (!file) return UNZ_PARAMERROR;
    const Zip* zip = static_cast<const Zip*>(file);
    info->number_entry = zip->entries;
    info->size_comment = zip->commentSize;
    return UNZ_OK;
}

int unzLocateFile(unzFile file, const char* name, int)
{
    if (!file) return UNZ_PARAMERROR;
    Zip* zip = static_cast<Zip*>(file);
    // Cleared first, so a failed search leaves no member current for the calls after it.
    zip->located = false;
    const uint8_t* b = zip->bytes.data();
    size_t at = zip->centralStart;
    for (uint32_t n = 0; n < zip->entries; n++) {
        // Each entry's fixed 46 bytes, and then its full length, are checked against centralEnd
        // before anything in it is read. Entries are walked in order, and the first name that
        // matches wins.
        if (zip->centralEnd - at < 46 || Read32(b + at) != centralSignature) return UNZ_BADZIPFILE;
        const uint8_t* p = b + at;
        const size_t nameSize = Read16(p + 28), extraSize = Read16(p + 30), commentSize = Read16(p + 32);
        const size_t entrySize = 46 + nameSize + extraSize + commentSize;
        if (zip->centralEnd - at < entrySize) return UNZ_BADZIPFILE;
        if (NamesMatch(p + 46, nameSize, name)) {
            unz_file_info& i = zip->info;
            i.version = Read16(p + 4);
            i.version_needed = Read16(p + 6);
            i.flag = Read16(p + 8);
            i.compression_method = Read16(p + 10);
            i.dosDate = Read32(p + 12);
            i.crc = Read32(p + 16);
            i.compressed_size = Read32(p + 20);
            i.uncompressed_size = Read32(p + 24);
            i.size_filename = nameSize;
            i.size_file_extra = extraSize;
            i.size_file_comment = commentSize;
            i.disk_num_start = Read16(p + 34);
            i.internal_fa = Read16(p + 36);
            i.external_fa = Read32(p + 38);
            // Kept to find the member's local header when it is opened.
            zip->localOffset = Read32(p + 42);
            zip->located = true;
            return UNZ_OK;
        }
        at += entrySize;
    }
    return UNZ_END_OF_LIST_OF_FILE;
}

int unzGetCurrentFileInfo(unzFile file, unz_file_info* info, char*, uLong, void*, uLong, char*, uLong)
{
    if (!file || !static_cast<Zip*>(file)->located) return UNZ_PARAMERROR;
    *info = static_cast<Zip*>(file)->info;
    return UNZ_OK;
}

int unzOpenCurrentFile(unzFile file)
{
    if (!file || !static_cast<Zip*>(file)->located) return UNZ_PARAMERROR;
    Zip* zip = static_cast<Zip*>(file);
    const std::vector<uint8_t>& b = zip->bytes;
    const size_t at = zip->localOffset;
    // at is compared with the size first, so the subtraction after it cannot wrap.
    if (at > b.size() || b.size() - at < 30 || Read32(b.data() + at) != localSignature) return UNZ_BADZIPFILE;
    // The local header's own name and extra lengths are used, as they may differ from the central
    // entry's.
    const size_t start = at + 30 + Read16(b.data() + at + 26) + Read16(b.data() + at + 28);
    const unz_file_info& i = zip->info;
    if (start > b.size() || b.size() - start < i.compressed_size) return UNZ_BADZIPFILE;
    // Only stored (0) and deflate (8) members are read.
    if (i.compression_method != 0 && i.compression_method != 8) return UNZ_BADZIPFILE;
    zip->member.assign(i.uncompressed_size, 0);
    zip->readPosition = 0;
    zip->inflateFailed = 0;
    if (i.compression_method == 0) {
        // Copies the smaller of the two sizes, so it never reads past the checked compressed range
        // or writes past member.
        const size_t n = i.compressed_size < i.uncompressed_size ? i.compressed_size : i.uncompressed_size;
        memcpy(zip->member.data(), b.data() + start, n);
        zip->member.resize(n);
    } else {
        // The page writes at most member's size; a negative result marks the data as damaged and
        // leaves member empty.
        const int n = QbInflate(b.data() + start, (uint32_t)i.compressed_size, zip->member.data(),
                                (uint32_t)zip->member.size());
        if (n < 0) zip->inflateFailed = 1;
        zip->member.resize(n < 0 ? 0 : (size_t)n);
    }
    zip->open = true;
    return UNZ_OK;
}

int unzReadCurrentFile(unzFile file, void* buffer, unsigned length)
{
    if (!file || !static_cast<Zip*>(file)->open) return UNZ_PARAMERROR;
    Zip* zip = static_cast<Zip*>(file);
    if (zip->inflateFailed) return -3;     // zlib's Z_DATA_ERROR, as minizip passes it on
    // Once the member is used up, left is 0 and every further read returns 0.
    const size_t left = zip->member.size() - zip->readPosition;
    const size_t n = length < left ? length : left;
    memcpy(buffer, zip->member.data() + zip->readPosition, n);
    zip->readPosition += n;
    return (int)n;
}

int unzCloseCurrentFile(unzFile file)
{
    if (!file || !static_cast<Zip*>(file)->open) return UNZ_PARAMERROR;
    Zip* zip = static_cast<Zip*>(file);
    zip->open = false;
    int result = UNZ_OK;
    // The CRC is checked only when inflate succeeded and the whole member was read, so closing
    // after a partial read gives UNZ_OK.
    if (!zip->inflateFailed && zip->readPosition == zip->info.uncompressed_size &&
        Crc32(zip->member.data(), zip->member.size()) != zip->info.crc)
        result = UNZ_CRCERROR;
    zip->member.clear();
    return result;
}
