// The web build's zip reader (platform/web/unzip.cpp), built natively: the
// archives are made byte by byte here so that each field can be broken alone.
// The page inflates members; zlib stands in for it.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unzip.h>

#include "tests/deflate_fixture.h"

extern "C" int QbInflate(const uint8_t* src, uint32_t srcSize, uint8_t* dst, uint32_t dstSize)
{
    z_stream z = {};
    if (inflateInit2(&z, -15) != Z_OK) return -1;
    z.next_in = const_cast<uint8_t*>(src);
    z.avail_in = srcSize;
    z.next_out = dst;
    z.avail_out = dstSize;
    const int result = inflate(&z, Z_FINISH);
    const int written = (int)z.total_out;
    inflateEnd(&z);
    return result == Z_STREAM_END || (result == Z_BUF_ERROR && z.avail_out == 0) ? written : -1;
}

namespace {

typedef std::vector<uint8_t> Bytes;

struct Member {
    std::string name;
    Bytes content;
    bool deflate;
};

// A zip archive and where its records lie.
struct Archive {
    Bytes bytes;
    std::vector<size_t> local, central;   // each member's local header and directory entry
    size_t centralStart = 0, end = 0;      // the directory and the end record
};

void Put16(Bytes& b, uint32_t v)
{
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
void Put32(Bytes& b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
void Set16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}
void Set32(Bytes& b, size_t at, uint32_t v)
{
    Set16(b, at, v & 0xFFFF);
    Set16(b, at + 2, v >> 16);
}

// Method, time, checksum, sizes, name and extra lengths: alike in both headers.
void PutSharedFields(Bytes& b, const Member& m, const Bytes& data)
{
    Put16(b, m.deflate ? 8 : 0);
    Put32(b, 0);
    Put32(b, crc32(0, m.content.data(), (uInt)m.content.size()));
    Put32(b, (uint32_t)data.size());
    Put32(b, (uint32_t)m.content.size());
    Put16(b, (uint32_t)m.name.size());
    Put16(b, 0);
}

// Local headers with the data, the central directory, the end record (APPNOTE 4.3).
Archive Build(const std::vector<Member>& members)
{
    Archive a;
    Bytes& b = a.bytes;
    std::vector<Bytes> stored;
    for (const Member& m : members) {
        stored.push_back(m.deflate ? RawDeflate(m.content) : m.content);
        const Bytes& data = stored.back();
        a.local.push_back(b.size());
        Put32(b, 0x04034b50);
        Put16(b, 20);
        Put16(b, 0);
        PutSharedFields(b, m, data);
        b.insert(b.end(), m.name.begin(), m.name.end());
        b.insert(b.end(), data.begin(), data.end());
    }
    a.centralStart = b.size();
    for (size_t i = 0; i < members.size(); i++) {
        const Member& m = members[i];
        a.central.push_back(b.size());
        Put32(b, 0x02014b50);
        Put16(b, 20);
        Put16(b, 20);
        Put16(b, 0);
        PutSharedFields(b, m, stored[i]);
        Put16(b, 0);
        Put16(b, 0);
        Put16(b, 0);
        Put32(b, 0);
        Put32(b, (uint32_t)a.local[i]);
        b.insert(b.end(), m.name.begin(), m.name.end());
    }
    a.end = b.size();
    Put32(b, 0x06054b50);
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, (uint32_t)members.size());
    Put16(b, (uint32_t)members.size());
    Put32(b, (uint32_t)(a.end - a.centralStart));
    Put32(b, (uint32_t)a.centralStart);
    Put16(b, 0);
    return a;
}

// Directory entry fields (offsets in a central record).
constexpr size_t compressedSizeField = 20, nameLengthField = 28, localOffsetField = 42;

const Bytes storedText = {'s', 't', 'o', 'r', 'e', 'd', ' ', 't', 'e', 'x', 't'};

Bytes Pattern()
{
    Bytes p(5000);
    for (size_t i = 0; i < p.size(); i++) p[i] = (uint8_t)(i * i / 7);
    return p;
}

Archive TwoMembers()
{
    return Build({{"Maps/Stored.txt", storedText, false}, {"maps/deflated.bin", Pattern(), true}});
}

struct Opened {
    std::string path;
    unzFile zip = nullptr;
    explicit Opened(const Bytes& bytes)
    {
        path = testing::TempDir() + "qb_webunzip_" + std::to_string(getpid()) + ".zip";
        FILE* f = fopen(path.c_str(), "wb");
        if (f) {
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
        zip = unzOpen(path.c_str());
    }
    ~Opened()
    {
        if (zip) unzClose(zip);
        remove(path.c_str());
    }
};

// The whole member as the engine's reader takes it: open, read, close.
struct ReadResult {
    int open, read, close;
    Bytes data;
};
ReadResult ReadMember(unzFile zip, const char* name)
{
    ReadResult r = {UNZ_END_OF_LIST_OF_FILE, 0, 0, {}};
    if (unzLocateFile(zip, name, 2) != UNZ_OK) return r;
    unz_file_info info;
    unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    r.open = unzOpenCurrentFile(zip);
    if (r.open != UNZ_OK) return r;
    r.data.resize(info.uncompressed_size + 16);
    r.read = unzReadCurrentFile(zip, r.data.data(), (unsigned)r.data.size());
    r.data.resize(r.read > 0 ? (size_t)r.read : 0);
    r.close = unzCloseCurrentFile(zip);
    return r;
}

TEST(WebUnzip, ReadsStoredAndDeflatedMembersByNameInAnyCase)
{
    Opened z(TwoMembers().bytes);
    ASSERT_NE(z.zip, nullptr);
    unz_global_info global;
    ASSERT_EQ(unzGetGlobalInfo(z.zip, &global), UNZ_OK);
    EXPECT_EQ(global.number_entry, 2u);
    const ReadResult stored = ReadMember(z.zip, "MAPS/stored.TXT");
    EXPECT_EQ(stored.open, UNZ_OK);
    EXPECT_EQ(stored.data, storedText);
    EXPECT_EQ(stored.close, UNZ_OK);
    const ReadResult deflated = ReadMember(z.zip, "Maps/Deflated.bin");
    EXPECT_EQ(deflated.open, UNZ_OK);
    EXPECT_EQ(deflated.data, Pattern());
    EXPECT_EQ(deflated.close, UNZ_OK);
    EXPECT_EQ(unzLocateFile(z.zip, "maps/missing.bin", 2), UNZ_END_OF_LIST_OF_FILE);
    EXPECT_EQ(unzOpenCurrentFile(z.zip), UNZ_PARAMERROR) << "nothing located";
}

TEST(WebUnzip, DamagedContentIsReported)
{
    Archive a = TwoMembers();
    a.bytes[a.local[0] + 30 + 15] ^= 1;   // a stored byte: the checksum no longer fits
    const size_t deflated = a.local[1] + 30 + 17;
    for (size_t i = 0; i < 8; i++) a.bytes[deflated + i] = 0xFF;   // not deflate data
    Opened z(a.bytes);
    ASSERT_NE(z.zip, nullptr);
    EXPECT_EQ(ReadMember(z.zip, "maps/stored.txt").close, UNZ_CRCERROR);
    EXPECT_LT(ReadMember(z.zip, "maps/deflated.bin").read, 0);
}

// A member's compressed data must lie inside the archive: running one byte
// past its end is refused, ending on its last byte is read.
TEST(WebUnzip, CompressedSizePastTheArchiveEndIsRefused)
{
    struct Case { const char* what; size_t member; long long beyondEnd; int open; };
    const Case cases[] = {
        {"stored, one byte past the end", 0, 1, UNZ_BADZIPFILE},
        {"stored, far past the end", 0, 1 << 20, UNZ_BADZIPFILE},
        {"stored, size 0xFFFFFFFF", 0, -1, UNZ_BADZIPFILE},
        {"deflated, one byte past the end", 1, 1, UNZ_BADZIPFILE},
        {"deflated, reaching the last byte", 1, 0, UNZ_OK},
    };
    for (const Case& c : cases) {
        Archive a = TwoMembers();
        const size_t dataStart = a.local[c.member] + 30 + (c.member == 0 ? 15 : 17);
        const uint32_t size = c.beyondEnd < 0 ? 0xFFFFFFFFu : (uint32_t)(a.bytes.size() - dataStart + c.beyondEnd);
        Set32(a.bytes, a.central[c.member] + compressedSizeField, size);
        Opened z(a.bytes);
        ASSERT_NE(z.zip, nullptr) << c.what;
        const ReadResult r = ReadMember(z.zip, c.member == 0 ? "maps/stored.txt" : "maps/deflated.bin");
        EXPECT_EQ(r.open, c.open) << c.what;
        if (c.open == UNZ_OK) {
            EXPECT_EQ(r.data, Pattern()) << c.what;
        }
    }
}

TEST(WebUnzip, TruncatedOrOverrunningDirectoryIsRefused)
{
    const Archive good = TwoMembers();
    {   // cut inside the second directory entry, the end record put back after it
        Archive a = good;
        const size_t cut = a.central[1] + 20;
        Bytes end(a.bytes.begin() + a.end, a.bytes.end());
        a.bytes.resize(cut);
        a.bytes.insert(a.bytes.end(), end.begin(), end.end());
        Opened z(a.bytes);
        EXPECT_EQ(z.zip, nullptr) << "the directory's size runs past the end record";
    }
    {   // cut after the second entry's signature, the directory size made to fit: the entry is short
        Archive a = good;
        const size_t cut = a.central[1] + 4;
        Bytes end(a.bytes.begin() + a.end, a.bytes.end());
        a.bytes.resize(cut);
        a.bytes.insert(a.bytes.end(), end.begin(), end.end());
        Set32(a.bytes, cut + 12, (uint32_t)(cut - a.centralStart));
        Opened z(a.bytes);
        ASSERT_NE(z.zip, nullptr);
        EXPECT_EQ(ReadMember(z.zip, "maps/stored.txt").data, storedText) << "the whole first entry still reads";
        EXPECT_EQ(unzLocateFile(z.zip, "maps/deflated.bin", 2), UNZ_BADZIPFILE);
    }
    {   // more entries counted than the directory holds
        Archive a = good;
        Set16(a.bytes, a.end + 10, 3);
        Opened z(a.bytes);
        ASSERT_NE(z.zip, nullptr);
        EXPECT_EQ(unzLocateFile(z.zip, "maps/deflated.bin", 2), UNZ_OK);
        EXPECT_EQ(unzLocateFile(z.zip, "maps/missing.bin", 2), UNZ_BADZIPFILE);
    }
    {   // the last entry's name runs past the directory
        Archive a = good;
        Set16(a.bytes, a.central[1] + nameLengthField, 17 + 1);
        Opened z(a.bytes);
        ASSERT_NE(z.zip, nullptr);
        EXPECT_EQ(unzLocateFile(z.zip, "maps/deflated.bin", 2), UNZ_BADZIPFILE);
    }
    {   // directory offset and size past the file
        Archive a = good;
        Set32(a.bytes, a.end + 16, (uint32_t)a.bytes.size());
        Opened z(a.bytes);
        EXPECT_EQ(z.zip, nullptr);
    }
    {   // no end record at all
        Archive a = good;
        a.bytes.resize(a.end + 21);
        Opened z(a.bytes);
        EXPECT_EQ(z.zip, nullptr);
    }
}

TEST(WebUnzip, LocalHeaderOutsideTheArchiveIsRefused)
{
    struct Case { const char* what; void (*damage)(Archive&); };
    const Case cases[] = {
        {"local header offset past the end",
         [](Archive& a) { Set32(a.bytes, a.central[1] + localOffsetField, (uint32_t)a.bytes.size() + 4); }},
        {"local header cut by the end",   // a signature in the archive comment, the last 6 bytes
         [](Archive& a) {
             Set16(a.bytes, a.end + 20, 6);
             for (uint8_t byte : {0x50, 0x4B, 0x03, 0x04, 0x14, 0x00}) a.bytes.push_back(byte);
             Set32(a.bytes, a.central[1] + localOffsetField, (uint32_t)a.bytes.size() - 6);
         }},
        {"local name and extra lengths past the end",
         [](Archive& a) { Set16(a.bytes, a.local[1] + 28, 0xFFFF); }},
        {"no local header at the offset",
         [](Archive& a) { Set32(a.bytes, a.central[1] + localOffsetField, (uint32_t)a.local[1] + 1); }},
        {"a method other than store and deflate", [](Archive& a) { Set16(a.bytes, a.central[1] + 10, 12); }},
    };
    for (const Case& c : cases) {
        Archive a = TwoMembers();
        c.damage(a);
        Opened z(a.bytes);
        ASSERT_NE(z.zip, nullptr) << c.what;
        EXPECT_EQ(ReadMember(z.zip, "maps/deflated.bin").open, UNZ_BADZIPFILE) << c.what;
    }
}

}  // namespace
