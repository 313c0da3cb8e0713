/*
 * Checks DecodeJpeg and LoadJpeg against pictures made by the libjpeg fixture. Each picture is
 * decoded into a Texel buffer sized exactly for it plus one spare canary pixel, so any write
 * outside the room shows up. The tests check the blue, green, red order of the bytes and the
 * copied fourth byte, refusal when the size differs, the log line for each kind of corrupt data,
 * and loading a member of a zip named by archiveSettings.archivePath. A disabled test writes the
 * seed files of the JPEG and archive fuzz targets.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "resources/jpeg.h"
#include "tests/jpeg_fixture.h"
#include "tests/zip_fixture.h"

namespace {

// Log() and ClearLog() come from LogFixture; each test compares the exact text the decoder logged.
class Jpeg : public LogFixture {
protected:
    // A buffer with a canary pixel value everywhere and one spare pixel after the room.
    std::vector<Texel> Room(int width, int height) { return std::vector<Texel>((size_t)width * height + 1, canary); }
    // Room fills every texel with this value, so finding it after a decode shows that the texel
    // was not written.
    static constexpr Texel canary = 0x5A5A5A5A;
};

// Blue, green, red and the fourth byte of one pixel.
struct Bytes { int b, g, r, x; };
// Reads the four bytes of one texel in memory order. The tests expect blue at byte 0 and red at
// byte 2.
Bytes At(const std::vector<Texel>& room, size_t index)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&room[index]);
    return {p[0], p[1], p[2], p[3]};
}

TEST_F(Jpeg, ColourPictureBecomesBlueGreenRedTopRowFirst)
{
    const int w = 32, h = 16;
    const std::vector<uint8_t> jpeg = EncodeJpeg(QuadrantPixels(w, h), w, h, 3);
    std::vector<Texel> room = Room(w, h);
    ASSERT_EQ(DecodeJpeg(jpeg.data(), (uint32_t)jpeg.size(), "quad.jpg", room.data(), w, h), 1);
    EXPECT_EQ(Log(), "");
    struct Case { int x, y; Bytes expected; };
    // Expected bytes for one pixel well inside each quadrant. The blue and white quadrants lie in
    // the bottom half, so their fourth byte is 255 because it copies blue.
    const Case cases[] = {
        {0, 0, {0, 0, 255, 0}},           // red: 00 00 FF
        {w - 1, 0, {0, 255, 0, 0}},       // green
        {0, h - 1, {255, 0, 0, 255}},     // blue, fourth byte repeats blue
        {w - 1, h - 1, {255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        Bytes got = At(room, (size_t)c.y * w + c.x);
        // A tolerance of 2 absorbs the YCbCr rounding of a quality-100 JPEG; the fourth byte is
        // compared exactly with the decoded blue.
        EXPECT_NEAR(got.b, c.expected.b, 2) << c.x << "," << c.y;
        EXPECT_NEAR(got.g, c.expected.g, 2) << c.x << "," << c.y;
        EXPECT_NEAR(got.r, c.expected.r, 2) << c.x << "," << c.y;
        EXPECT_EQ(got.x, got.b) << c.x << "," << c.y;
    }
    // Index w*h is the spare texel after the 32x16 room.
    EXPECT_EQ(room[(size_t)w * h], canary);   // nothing past the room
}

TEST_F(Jpeg, PureRedTopLeftGivesExactBytes)
{
    // Stored as RGB (not YCbCr, whose rounding gives 254), so red stays 255.
    const int w = 8, h = 8;
    std::vector<uint8_t> pixels((size_t)w * h * 3, 0);
    for (size_t i = 0; i < pixels.size(); i += 3) pixels[i] = 255;
    const std::vector<uint8_t> jpeg = EncodeJpeg(pixels, w, h, 3, 100, false, true);
    std::vector<Texel> room = Room(w, h);
    ASSERT_EQ(DecodeJpeg(jpeg.data(), (uint32_t)jpeg.size(), "red.jpg", room.data(), w, h), 1);
    // Bytes 00 00 FF in memory, together with low 24 bits of 0xFF0000, place red in bits 16 to 23
    // of the texel word.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(room.data());
    EXPECT_EQ(p[0], 0x00);
    EXPECT_EQ(p[1], 0x00);
    EXPECT_EQ(p[2], 0xFF);
    EXPECT_EQ(room[0] & 0xFFFFFF, 0xFF0000u);
}

TEST_F(Jpeg, GreyPictureFillsEveryByte)
{
    // Top half grey 40, bottom half grey 200. Only the first and last pixels are checked, one in
    // each band.
    const int w = 16, h = 24;
    std::vector<uint8_t> pixels((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) pixels[(size_t)y * w + x] = (uint8_t)(y < h / 2 ? 40 : 200);
    // The same picture is tried as a baseline and as a progressive JPEG.
    for (bool progressive : {false, true}) {
        const std::vector<uint8_t> jpeg = EncodeJpeg(pixels, w, h, 1, 100, progressive);
        std::vector<Texel> room = Room(w, h);
        ASSERT_EQ(DecodeJpeg(jpeg.data(), (uint32_t)jpeg.size(), "grey.jpg", room.data(), w, h), 1);
        for (size_t i : {(size_t)0, (size_t)w * h - 1}) {
            Bytes got = At(room, i);
            int grey = i == 0 ? 40 : 200;
            EXPECT_NEAR(got.b, grey, 1);
            // A grey picture has one component, and the decoder copies it into all four bytes.
            EXPECT_EQ(got.g, got.b);
            EXPECT_EQ(got.r, got.b);
            EXPECT_EQ(got.x, got.b);
        }
    }
}

TEST_F(Jpeg, OtherSizeIsRefusedAndRoomUntouched)
{
    const std::vector<uint8_t> jpeg = EncodeJpeg(QuadrantPixels(16, 16), 16, 16, 3);
    struct Case { int w, h; };
    // The room must match the picture exactly: smaller, larger, half-matching and 0x0 rooms are
    // all refused. A 0x0 room holds only the spare canary.
    for (Case c : {Case{8, 8}, Case{16, 8}, Case{32, 32}, Case{0, 0}}) {
        ClearLog();
        std::vector<Texel> room = Room(c.w, c.h);
        EXPECT_EQ(DecodeJpeg(jpeg.data(), (uint32_t)jpeg.size(), "big.jpg", room.data(), c.w, c.h), 0);
        EXPECT_EQ(Log(), "JPG <big.jpg> is 16x16, room for " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                             " only\r\n");
        // The whole room, spare texel included, must still hold the canary, so refusal happens
        // before any pixel is written.
        for (Texel t : room) ASSERT_EQ(t, canary);
    }
}

TEST_F(Jpeg, CorruptDataIsLogged)
{
    const int w = 64, h = 64;
    const std::vector<uint8_t> jpeg = EncodeJpeg(NoisePixels(w, h), w, h, 3, 90);
    // A fixed sequence of 300 bytes that does not start with a JPEG marker.
    std::vector<uint8_t> garbage(300);
    for (size_t i = 0; i < garbage.size(); i++) garbage[i] = (uint8_t)(i * 37 + 11);
    std::vector<uint8_t> badPrecision = jpeg, strayByte = jpeg;
    // In a baseline frame marker FF C0 the precision byte comes after the two marker bytes and the
    // two length bytes. Every such match in the file is patched.
    for (size_t i = 0; i + 4 < jpeg.size(); i++)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) badPrecision[i + 4] = 13;   // 13-bit samples
    // Byte 2 follows the two-byte start marker and holds the 0xFF that begins the next marker.
    strayByte[2] = 0x12;   // garbage before a marker: decoded, but reported
    struct Case { const char* what; std::vector<uint8_t> bytes; const char* log; };
    // Failures while reading the header log one message; the stray byte and data cut in half get
    // past the header and log the other.
    const Case cases[] = {
        {"empty", {}, "Can't read jpeg header\r\n"},
        {"header cut", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 20), "Can't read jpeg header\r\n"},
        {"not a jpeg", garbage, "Can't read jpeg header\r\n"},
        {"bad precision", badPrecision, "Can't read jpeg header\r\n"},
        {"stray byte", strayByte, "Can't read jpeg file\r\n"},
        {"data cut", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2), "Can't read jpeg file\r\n"},
    };
    for (const Case& c : cases) {
        ClearLog();
        std::vector<Texel> room = Room(w, h);
        EXPECT_EQ(DecodeJpeg(c.bytes.data(), (uint32_t)c.bytes.size(), "bad.jpg", room.data(), w, h), 0) << c.what;
        EXPECT_EQ(Log(), c.log) << c.what;
        // Even when decoding partly ran, nothing is written past the 64x64 room.
        EXPECT_EQ(room[(size_t)w * h], canary);
    }
}

// Writes a zip with two copies of one 16x16 picture and points the archive setting at it. TearDown
// restores the previous path from saved and removes the file.
class JpegArchive : public Jpeg {
protected:
    void SetUp() override
    {
        Jpeg::SetUp();
        strcpy(saved, archiveSettings.archivePath);
        path = TestPath("pictures.zip");
        jpeg = EncodeJpeg(QuadrantPixels(16, 16), 16, 16, 3);
        ASSERT_TRUE(WriteZip(path, {{"maps/lens/flare00.jpg", jpeg}, {"maps/top.jpg", jpeg}}));
        strcpy(archiveSettings.archivePath, path.c_str());
    }
    void TearDown() override
    {
        strcpy(archiveSettings.archivePath, saved);
        remove(path.c_str());
    }
    char saved[256];
    std::string path;
    std::vector<uint8_t> jpeg;
};

TEST_F(JpegArchive, LoadsThroughTheArchive)
{
    // The directory is tried with and without a trailing backslash. Both must reach the member
    // stored as maps/lens/flare00.jpg, though the requested name uses a backslash.
    for (const char* directory : {"maps", "maps\\"}) {
        ClearLog();
        std::vector<Texel> room = Room(16, 16);
        EXPECT_EQ(LoadJpeg(directory, "lens\\flare00.jpg", room.data(), 16, 16), 0);
        EXPECT_EQ(Log(), "Loading JPG: <lens\\flare00.jpg> 0Kb...Done.\r\n") << directory;
        EXPECT_NEAR(At(room, 0).r, 255, 2);
        EXPECT_NEAR(At(room, 0).b, 0, 2);
    }
}

TEST_F(JpegArchive, MissingMemberOrLongNameLeavesRoomUntouched)
{
    std::vector<Texel> room = Room(16, 16);
    // The log shows the lookup path: the directory and the name joined with '/', and the backslash
    // turned into '/'.
    EXPECT_EQ(LoadJpeg("maps", "lens\\flare99.jpg", room.data(), 16, 16), 0);
    EXPECT_EQ(Log(), "File maps/lens/flare99.jpg not found in the zipfile\r\n");
    ClearLog();
    // A 300-character name is refused with its own log line, not a failed lookup.
    std::string longName(300, 'a');
    EXPECT_EQ(LoadJpeg("maps", longName.c_str(), room.data(), 16, 16), 0);
    EXPECT_EQ(Log(), "JPG name too long: <" + longName + ">\r\n");
    // Neither failure may touch the room.
    for (Texel t : room) ASSERT_EQ(t, canary);
}

// Writes the seed pictures of the fuzz targets (run by hand with
// --gtest_also_run_disabled_tests).
TEST(FuzzSeeds, DISABLED_Write)
{
    const std::string jpegDir = std::string(QB_SOURCE_DIR) + "/fuzz/corpus/jpeg_fuzz/";
    const std::string zipDir = std::string(QB_SOURCE_DIR) + "/fuzz/corpus/archive_fuzz/";
    std::vector<uint8_t> grey(16 * 16);
    for (size_t i = 0; i < grey.size(); i++) grey[i] = (uint8_t)(i * 3);
    struct Seed { const char* name; uint8_t room; std::vector<uint8_t> jpeg; };
    const Seed seeds[] = {
        {"colour16", 1, EncodeJpeg(QuadrantPixels(16, 16), 16, 16, 3, 75)},
        {"grey16", 1, EncodeJpeg(grey, 16, 16, 1, 75)},
        {"progressive16", 1, EncodeJpeg(QuadrantPixels(16, 16), 16, 16, 3, 60, true)},
        {"colour8", 0, EncodeJpeg(QuadrantPixels(8, 8), 8, 8, 3, 50)},
    };
    for (const Seed& s : seeds) {
        // Each seed file is one room byte followed by the JPEG bytes; only the 8x8 seed has room
        // byte 0.
        std::vector<uint8_t> bytes = {s.room};
        bytes.insert(bytes.end(), s.jpeg.begin(), s.jpeg.end());
        WriteFileBytes(jpegDir + s.name, bytes);
    }
    std::vector<uint8_t> text(600);
    // Repeats the 15 characters of the literal, its embedded NUL included; the terminator is never
    // reached because i % 15 stays below 15.
    for (size_t i = 0; i < text.size(); i++) text[i] = (uint8_t)("SCN\0quellbrook "[i % 15]);
    ASSERT_TRUE(WriteZip(zipDir + "deflated", {{"data/01.scn", text}, {"maps/a.jpg", seeds[3].jpeg, 0}}));
    // This zip pairs an upper-case member name with a zero-length member.
    ASSERT_TRUE(WriteZip(zipDir + "stored", {{"DATA/01.SCN", text, 0}, {"data/empty.scn", {}}}));
}

}  // namespace
