/*
 * Exercises reading single members out of ZIP archives, from a file named by a global setting or
 * from a memory block: path normalisation, case-blind lookup, progress and error lines in the log,
 * and the size claims a member's directory entry makes. The Archive fixture writes each test's ZIP
 * to a scratch path and points archiveSettings.archivePath at it, restoring the old path and
 * deleting the file afterwards. Read goes through a writable copy of the name because the reader
 * rewrites its name argument in place.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "tests/zip_fixture.h"

namespace {

// Byte i is seed + 7i + i/256 (mod 256). 7i alone repeats every 256 bytes, so the i >> 8 term
// shifts each block: for example, byte 0 is seed and byte 256 is seed + 1.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; i++) bytes[i] = (uint8_t)(seed + i * 7 + (i >> 8));
    return bytes;
}

class Archive : public LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        // Tests overwrite the global archive path, so it is kept here and put back in TearDown,
        // leaving the next test unaffected.
        strcpy(saved, archiveSettings.archivePath);
    }
    void TearDown() override
    {
        strcpy(archiveSettings.archivePath, saved);
        // path stays empty unless UseZip ran, so tests that only name a missing archive delete
        // nothing.
        if (!path.empty()) remove(path.c_str());
    }
    // Entries are {name, bytes, method, claimed size}; method 0 stores the bytes as they are. The
    // length check keeps the strcpy within the setting's fixed buffer.
    void UseZip(const std::string& name, const std::vector<ZipEntry>& entries)
    {
        path = TestPath(name);
        ASSERT_TRUE(WriteZip(path, entries));
        ASSERT_LT(path.size(), sizeof archiveSettings.archivePath);
        strcpy(archiveSettings.archivePath, path.c_str());
    }
    // member is cleared first, so after a failed read tests can expect data to be null. shown,
    // when given, is the name printed in the image progress line instead of the normalised one.
    int Read(const char* name, ArchiveKind kind, ArchiveMember& member, const char* shown = nullptr)
    {
        char buffer[256];
        strcpy(buffer, name);
        member = {};
        return ReadArchiveMember(buffer, kind, &member, shown);
    }
    char saved[256];
    std::string path;
};

// Only separators change: backslashes become slashes, case is kept, ".." is left alone, and a
// leading separator turns into a space.
TEST(ArchivePath, Normalisation)
{
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"data\\01.scn", "data/01.scn"},
        {"Maps\\Lens\\Flare00.JPG", "Maps/Lens/Flare00.JPG"},   // no case folding
        {"a\\..\\b", "a/../b"},
        {"\\data\\01.scn", " data/01.scn"},                      // a leading separator
        {"", ""},
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        strcpy(buffer, c.in);
        NormaliseArchivePath(buffer);
        EXPECT_STREQ(buffer, c.out);
    }
}

TEST_F(Archive, FindsMembersWithoutRegardToCase)
{
    const std::vector<uint8_t> scene = Pattern(5000, 3), image = Pattern(100, 9);
    UseZip("case.zip", {{"data/01.scn", scene}, {"maps/lens/flare00.jpg", image, 0}});
    ArchiveMember m;
    char name[] = "Data\\01.SCN";
    ASSERT_EQ(ReadArchiveMember(name, ArchiveScene, &m), 1);
    // With no shown name, the progress line below prints this normalised form, and 100 bytes print
    // as 0Kb.
    EXPECT_STREQ(name, "Data/01.SCN");   // normalised in place
    ASSERT_EQ(m.size, scene.size());
    EXPECT_EQ(memcmp(m.data, scene.data(), scene.size()), 0);
    FreeArchiveMember(&m);
    EXPECT_EQ(m.data, nullptr);
    ASSERT_EQ(Read("MAPS\\lens\\FLARE00.jpg", ArchiveImage, m), 1);
    EXPECT_EQ(m.size, 100u);
    FreeArchiveMember(&m);
    EXPECT_EQ(Log(), "Loading JPG: <MAPS/lens/FLARE00.jpg> 0Kb...Done.\r\n");
}

TEST_F(Archive, MissingArchiveAndMember)
{
    strcpy(archiveSettings.archivePath, "no-such-archive.zip");
    ArchiveMember m;
    EXPECT_EQ(Read("data\\01.scn", ArchiveScene, m), 0);
    // A single failed read produces exactly one line; LogArchiveOpenFailures adds a count only
    // when further reads failed.
    EXPECT_EQ(Log(), "Cannot open ZIP file no-such-archive.zip\r\n");
    LogArchiveOpenFailures();
    EXPECT_EQ(Log(), "Cannot open ZIP file no-such-archive.zip\r\n");   // one read: nothing to count
    ClearLog();
    UseZip("missing.zip", {{"data/01.scn", Pattern(10, 1)}});
    EXPECT_EQ(Read("data\\02.scn", ArchiveScene, m), 0);
    EXPECT_EQ(m.data, nullptr);
    EXPECT_EQ(Log(), "File data/02.scn not found in the zipfile\r\n");
}

// A missing archive is named once, however many reads fail on it, then
// counted; another missing archive is named at once, after the count so far.
TEST_F(Archive, MissingArchiveIsSaidOnceThenCounted)
{
    ArchiveMember m;
    strcpy(archiveSettings.archivePath, "gone.zip");
    for (int i = 0; i < 5; i++) {
        // Five passes of two reads make the ten failures counted below.
        EXPECT_EQ(Read("data\\01.scn", ArchiveScene, m), 0);
        EXPECT_EQ(Read("maps\\a.jpg", ArchiveImage, m), 0);
    }
    EXPECT_EQ(Log(), "Cannot open ZIP file gone.zip\r\n");
    strcpy(archiveSettings.archivePath, "other.zip");
    EXPECT_EQ(Read("data\\01.scn", ArchiveScene, m), 0);
    EXPECT_EQ(Read("data\\01.scn", ArchiveScene, m), 0);
    LogArchiveOpenFailures();
    EXPECT_EQ(Log(), "Cannot open ZIP file gone.zip\r\n"
                     "Cannot open ZIP file gone.zip: 10 reads failed\r\n"
                     "Cannot open ZIP file other.zip\r\n"
                     "Cannot open ZIP file other.zip: 2 reads failed\r\n");
    ClearLog();
    // Counting starts afresh: the next failure is said again.
    EXPECT_EQ(Read("data\\01.scn", ArchiveScene, m), 0);
    EXPECT_EQ(Log(), "Cannot open ZIP file other.zip\r\n");
    LogArchiveOpenFailures();
}

TEST_F(Archive, ZeroLengthMemberIsAnEmptyBlock)
{
    // The first entry takes the default method and the second is stored, so both paths are
    // covered. An empty member must still come back as a non-null block.
    UseZip("empty.zip", {{"data/empty.scn", {}}, {"data/stored.scn", {}, 0}});
    for (const char* name : {"data\\empty.scn", "data\\stored.scn"}) {
        ArchiveMember m;
        ASSERT_EQ(Read(name, ArchiveScene, m), 1) << name;
        EXPECT_EQ(m.size, 0u);
        EXPECT_NE(m.data, nullptr);
        FreeArchiveMember(&m);
    }
    EXPECT_EQ(Log(), "");
}

TEST_F(Archive, ProgressLineGivesWholeKibibytes)
{
    struct Case { size_t size; const char* line; };
    const Case cases[] = {
        {12 * 1024, "Loading JPG: <lens\\flare00.jpg> 12Kb...Done.\r\n"},
        {13 * 1024 - 1, "Loading JPG: <lens\\flare00.jpg> 12Kb...Done.\r\n"},
        {13 * 1024, "Loading JPG: <lens\\flare00.jpg> 13Kb...Done.\r\n"},
    };
    for (const Case& c : cases) {
        UseZip("progress.zip", {{"maps/lens/flare00.jpg", Pattern(c.size, 5)}});
        ClearLog();
        ArchiveMember m;
        ASSERT_EQ(Read("maps\\lens\\flare00.jpg", ArchiveImage, m, "lens\\flare00.jpg"), 1);
        EXPECT_EQ(m.size, c.size);
        FreeArchiveMember(&m);
        EXPECT_EQ(Log(), c.line);
    }
}

TEST_F(Archive, CrcErrorAtCloseIsLoggedButReadSucceeds)
{
    std::vector<uint8_t> bytes(64, 'A');
    // The member is stored, so its 64 'A's appear verbatim in the file, where std::search finds
    // them.
    UseZip("crc.zip", {{"data/01.scn", bytes, 0}});
    // Spoil the stored data: the CRC no longer matches.
    std::vector<uint8_t> zip = ReadFileBytes(path);
    auto at = std::search(zip.begin(), zip.end(), bytes.begin(), bytes.end());
    ASSERT_NE(at, zip.end());
    at[10] = 'B';
    WriteFileBytes(path, zip);
    ArchiveMember m;
    ASSERT_EQ(Read("data\\01.scn", ArchiveScene, m), 1);
    // The data are returned as read; the CRC mismatch only shows up as a logged close error.
    EXPECT_EQ(m.data[10], 'B');
    FreeArchiveMember(&m);
    EXPECT_EQ(Log(), "Error -105 with zipfile in unzCloseCurrentFile\r\n");
}

// Sets the compression method in the local header and in the directory.
void SetMethod(std::vector<uint8_t>& zip, uint16_t method)
{
    // Matches the ZIP signatures PK 3 4 (local header, method at offset 8) and PK 1 2 (central
    // directory entry, method at offset 10). The i + 12 bound keeps both method bytes inside the
    // vector.
    for (size_t i = 0; i + 12 < zip.size(); i++) {
        if (zip[i] != 'P' || zip[i + 1] != 'K') continue;
        size_t offset = zip[i + 2] == 3 && zip[i + 3] == 4 ? 8 : zip[i + 2] == 1 && zip[i + 3] == 2 ? 10 : 0;
        if (offset == 0) continue;
        zip[i + offset] = (uint8_t)method;
        zip[i + offset + 1] = (uint8_t)(method >> 8);
    }
}

TEST_F(Archive, FailedOpenThenFailedRead)
{
    UseZip("method.zip", {{"data/01.scn", Pattern(300, 2), 0}});
    std::vector<uint8_t> zip = ReadFileBytes(path);
    SetMethod(zip, 14);   // a method minizip cannot read
    WriteFileBytes(path, zip);
    ArchiveMember m;
    EXPECT_EQ(Read("data\\01.scn", ArchiveScene, m), 0);
    // After the failed open the read is still attempted, so both errors are logged and the status
    // is 0.
    EXPECT_EQ(Log(), "Error -103 with zipfile in unzOpenCurrentFile\r\n"
                     "Error -102 with zipfile in unzReadCurrentFile\r\n");
}

TEST_F(Archive, DirectorySizeIsNotTrusted)
{
    const std::vector<uint8_t> bytes = Pattern(1000, 4);
    // The fourth field is the uncompressed size written into the directory. Each entry really
    // holds 1000 bytes.
    UseZip("sizes.zip", {{"data/short.scn", bytes, Z_DEFLATED, 5000},
                         {"data/stored.scn", bytes, 0, 1001},
                         {"data/bomb.scn", bytes, Z_DEFLATED, 200ll << 20},
                         {"data/huge.scn", bytes, 0, 300ll << 20},
                         {"maps/short.jpg", bytes, Z_DEFLATED, 2048}});
    const long long compressed = (long long)RawDeflate(bytes).size();
    struct Case { const char* name; std::string log; };
    const Case cases[] = {
        {"data\\short.scn", "Error: data/short.scn read short, 1000 of 5000 bytes\r\n"},
        {"data\\stored.scn", "File data/stored.scn claims 1001 bytes, more than its 1000 compressed bytes can hold\r\n"},
        {"data\\bomb.scn", "File data/bomb.scn claims 209715200 bytes, more than its " + std::to_string(compressed) +
                                " compressed bytes can hold\r\n"},
        {"data\\huge.scn", "File data/huge.scn is too large: 314572800 bytes\r\n"},
    };
    for (const Case& c : cases) {
        ClearLog();
        ArchiveMember m;
        EXPECT_EQ(Read(c.name, ArchiveScene, m), 0) << c.name;
        EXPECT_EQ(m.data, nullptr);
        EXPECT_EQ(Log(), c.log);
    }
    ClearLog();
    // An image's progress line is ended by the failure message.
    ArchiveMember m;
    EXPECT_EQ(Read("maps\\short.jpg", ArchiveImage, m, "short.jpg"), 0);
    // The 2Kb in the progress line comes from the claimed 2048 bytes, not from the 1000 actually
    // read.
    EXPECT_EQ(Log(), "Loading JPG: <short.jpg> 2Kb...Error: maps/short.jpg read short, 1000 of 2048 bytes\r\n");
}

TEST_F(Archive, CompressedSizeIsBoundedByTheArchive)
{
    UseZip("claims.zip", {{"data/01.scn", Pattern(100, 1), 0}});
    std::vector<uint8_t> zip = ReadFileBytes(path);
    // The directory claims 4 GiB of compressed data and 100 MiB of content.
    auto at = std::search(zip.begin(), zip.end(), std::begin("PK\1\2"), std::end("PK\1\2") - 1);
    ASSERT_NE(at, zip.end());
    const uint8_t claim[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x40, 0x06};
    // Offset 20 of a central directory entry is the 4-byte compressed size and offset 24 the
    // uncompressed size, both little-endian: FF FF FF FF and then 0x06400000 = 104857600, which is
    // 100 MiB.
    std::copy(claim, claim + 8, at + 20);
    WriteFileBytes(path, zip);
    ArchiveMember m;
    EXPECT_EQ(Read("data\\01.scn", ArchiveScene, m), 0);
    // The impossible compressed size is capped by the archive's own length, and that length
    // appears in the message.
    EXPECT_EQ(Log(), "File data/01.scn claims 104857600 bytes, more than its " + std::to_string(zip.size()) +
                         " compressed bytes can hold\r\n");
    ClearLog();
    char name[] = "data\\01.scn";
    // The in-memory reader applies the same bound, using the block's length.
    EXPECT_EQ(ReadArchiveMemberFromMemory(zip.data(), zip.size(), name, ArchiveScene, &m), 0);
    EXPECT_EQ(Log(), "File data/01.scn claims 104857600 bytes, more than its " + std::to_string(zip.size()) +
                         " compressed bytes can hold\r\n");
}

TEST_F(Archive, MemoryArchiveReadsLikeTheFile)
{
    const std::vector<uint8_t> bytes = Pattern(40000, 8);
    UseZip("memory.zip", {{"data/zoomer.scn", bytes}, {"maps/a.jpg", Pattern(10, 1)}});
    const std::vector<uint8_t> zip = ReadFileBytes(path);
    char name[] = "DATA\\Zoomer.scn";
    ArchiveMember m = {};
    ASSERT_EQ(ReadArchiveMemberFromMemory(zip.data(), zip.size(), name, ArchiveScene, &m), 1);
    ASSERT_EQ(m.size, bytes.size());
    EXPECT_EQ(memcmp(m.data, bytes.data(), bytes.size()), 0);
    FreeArchiveMember(&m);
    // Every cut of the archive fails cleanly or reads the whole member.
    for (size_t cut = 0; cut < zip.size(); cut += 97) {
        char again[] = "data\\zoomer.scn";
        m = {};
        int status = ReadArchiveMemberFromMemory(zip.data(), cut, again, ArchiveScene, &m);
        if (status == 1) {
            EXPECT_EQ(m.size, bytes.size());
            FreeArchiveMember(&m);
        } else {
            EXPECT_EQ(status, 0);
        }
    }
}

}  // namespace
