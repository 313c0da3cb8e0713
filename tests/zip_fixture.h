// Zip archives written by the tests with minizip's writer, and the log text
// for checking messages.
#pragma once
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <string>
#include <vector>
#include <zip.h>
#include <zlib.h>
#include "core/log.h"
#include "resources/archive.h"
#include "tests/deflate_fixture.h"

struct ZipEntry {
    std::string name;
    std::vector<uint8_t> bytes;
    int method = Z_DEFLATED;      // 0 stores
    // Written raw with this size in the directory instead of the real one.
    long long claimedSize = -1;
};

// Includes the process id, so test processes sharing the temporary directory do not write over
// each other's files.
inline std::string TestPath(const std::string& name)
{
    return testing::TempDir() + "qb_" + std::to_string(getpid()) + "_" + name;
}

inline bool WriteZip(const std::string& path, const std::vector<ZipEntry>& entries)
{
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    for (const ZipEntry& e : entries) {
        zip_fileinfo info = {};
        // A non-negative claimedSize makes the entry raw: minizip then takes bytes that are
        // already compressed, and the directory records whatever size the test supplies.
        bool raw = e.claimedSize >= 0;
        if (zipOpenNewFileInZip2(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, e.method,
                                 Z_DEFAULT_COMPRESSION, raw ? 1 : 0) != ZIP_OK)
            return false;
        // In raw mode minizip does no compression, so deflated entries are compressed here with
        // RawDeflate, while stored entries go in as they are.
        std::vector<uint8_t> data = raw && e.method == Z_DEFLATED ? RawDeflate(e.bytes) : e.bytes;
        // With empty data the write call is skipped, but the entry is still opened and closed,
        // which gives an empty member.
        if (!data.empty() && zipWriteInFileInZip(zip, data.data(), (unsigned)data.size()) != ZIP_OK)
            return false;
        if (raw) {
            // The CRC covers the uncompressed bytes, and it is written together with the claimed
            // size rather than the real length.
            uLong crc = crc32(0, e.bytes.data(), (uInt)e.bytes.size());
            if (zipCloseFileInZipRaw(zip, (uLong)e.claimedSize, crc) != ZIP_OK) return false;
        } else if (zipCloseFileInZip(zip) != ZIP_OK) {
            return false;
        }
    }
    return zipClose(zip, nullptr) == ZIP_OK;
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    int c;
    while ((c = fgetc(f)) != EOF) bytes.push_back((uint8_t)c);
    fclose(f);
    return bytes;
}

// On a failed open, ASSERT_NE returns from this void function, so nothing is written.
inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// Collects log messages quietly; each test starts with an empty log.
class LogFixture : public testing::Test {
protected:
    // InitLog empties the collected text before each test. Turning off the mirror keeps the
    // messages that tests provoke out of the test output.
    void SetUp() override
    {
        InitLog();
        logState.mirrorToStderr = 0;
    }
    // A null logText reads as an empty string.
    static std::string Log() { return logState.logText ? std::string(logState.logText) : std::string(); }
    static void ClearLog() { InitLog(); }
};
