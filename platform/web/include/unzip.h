// The part of minizip's reading interface that the archive reader uses, for
// the web build, where no zlib is at hand: platform/web/unzip.cpp reads the
// zip structure itself and has the page inflate the members.
#pragma once
#include <cstddef>

typedef void* voidpf;
typedef unsigned long uLong;
// An opaque handle; unzip.cpp hands out its own record and casts it back.
typedef voidpf unzFile;

// Origins for zseek_file: unzOpen2 uses END to learn the archive's size and SET to read it from
// the start.
#define ZLIB_FILEFUNC_SEEK_CUR 1
#define ZLIB_FILEFUNC_SEEK_END 2
#define ZLIB_FILEFUNC_SEEK_SET 0
// Modes for zopen_file; the reader only ever opens with READ.
#define ZLIB_FILEFUNC_MODE_READ 1
#define ZLIB_FILEFUNC_MODE_WRITE 2
#define ZLIB_FILEFUNC_MODE_READWRITEFILTER 3

// Results as minizip gives them. UNZ_EOF is zero like UNZ_OK, and unzReadCurrentFile also returns
// -3 for damaged deflate data, which has no name here.
#define UNZ_OK 0
#define UNZ_END_OF_LIST_OF_FILE (-100)
#define UNZ_ERRNO (-1)
#define UNZ_EOF 0
#define UNZ_PARAMERROR (-102)
#define UNZ_BADZIPFILE (-103)
#define UNZ_INTERNALERROR (-104)
#define UNZ_CRCERROR (-105)

typedef voidpf (*open_file_func)(voidpf opaque, const char* filename, int mode);
typedef uLong (*read_file_func)(voidpf opaque, voidpf stream, void* buf, uLong size);
typedef uLong (*write_file_func)(voidpf opaque, voidpf stream, const void* buf, uLong size);
typedef long (*tell_file_func)(voidpf opaque, voidpf stream);
typedef long (*seek_file_func)(voidpf opaque, voidpf stream, uLong offset, int origin);
typedef int (*close_file_func)(voidpf opaque, voidpf stream);
typedef int (*testerror_file_func)(voidpf opaque, voidpf stream);

// The callbacks unzOpen2 uses, each called with opaque first: open, seek, tell, read and close;
// write and error are never called.
struct zlib_filefunc_def {
    open_file_func zopen_file;
    read_file_func zread_file;
    write_file_func zwrite_file;
    tell_file_func ztell_file;
    seek_file_func zseek_file;
    close_file_func zclose_file;
    testerror_file_func zerror_file;
    voidpf opaque;
};

// Stays zero, because unzLocateFile fills only dosDate, the packed date as stored.
struct tm_unz {
    unsigned tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year;
};

// number_entry comes from the end record's 16-bit count, so it is at most 65535.
struct unz_global_info {
    uLong number_entry;
    uLong size_comment;
};

// Filled by unzLocateFile from the found member's central directory entry.
struct unz_file_info {
    uLong version, version_needed, flag, compression_method, dosDate, crc;
    uLong compressed_size, uncompressed_size;
    uLong size_filename, size_file_extra, size_file_comment;
    uLong disk_num_start, internal_fa, external_fa;
    tm_unz tmu_date;
};

unzFile unzOpen(const char* path);
unzFile unzOpen2(const char* path, zlib_filefunc_def* functions);
int unzClose(unzFile file);
int unzGetGlobalInfo(unzFile file, unz_global_info* info);
// caseSensitivity 2: names compared without regard to letter case.
int unzLocateFile(unzFile file, const char* name, int caseSensitivity);
// Only info is filled; the name, extra and comment buffers and their sizes are ignored.
int unzGetCurrentFileInfo(unzFile file, unz_file_info* info, char* name, uLong nameSize, void* extra,
                          uLong extraSize, char* comment, uLong commentSize);
int unzOpenCurrentFile(unzFile file);
// Returns the bytes copied, 0 once the member is used up, or -3 after a failed inflate.
int unzReadCurrentFile(unzFile file, void* buffer, unsigned length);
int unzCloseCurrentFile(unzFile file);
