// The credits in frames of other sizes: the larger pictures of the archive
// when the frame holds them, the 500 x 300 ones scaled into the 5:3 view when
// it does not (or when the archive lacks them), and the 500 x 300 frame
// untouched by their presence.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/frame.h"
#include "core/workers.h"
#include "parts/credits.h"
#include "tests/jpeg_fixture.h"
#include "tests/zip_fixture.h"

namespace {

const char* const files[creditsImageCount] = {"sw.jpg", "c1.jpg", "c2.jpg", "c3.jpg", "c4.jpg", "c5.jpg"};

// Plain colours, far apart: the small set, the 1920 x 1080 set and the 4K set.
uint32_t SmallColour(int i) { return 0x204060u + 0x100808u * (uint32_t)i; }
uint32_t HdColour(int i) { return 0xC02020u + 0x000A10u * (uint32_t)i; }
uint32_t UhdColour(int i) { return 0x20C020u + 0x0A0010u * (uint32_t)i; }

// Encoded once each: the large ones take a while.
const std::vector<uint8_t>& PlainJpeg(int width, int height, uint32_t rgb)
{
    static std::map<std::tuple<int, int, uint32_t>, std::vector<uint8_t>> made;
    std::vector<uint8_t>& bytes = made[{width, height, rgb}];
    if (!bytes.empty()) return bytes;
    std::vector<uint8_t> pixels((size_t)width * height * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = (uint8_t)(rgb >> 16);
        pixels[i + 1] = (uint8_t)(rgb >> 8);
        pixels[i + 2] = (uint8_t)rgb;
    }
    bytes = EncodeJpeg(pixels, width, height, 3, 100, false, true);
    return bytes;
}

bool Near(uint32_t pixel, uint32_t rgb, int tolerance = 3)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs((int)((pixel >> shift) & 0xFF) - (int)((rgb >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

class CreditsSets : public LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        std::strcpy(savedArchive, archiveSettings.archivePath);
        std::strcpy(savedMaps, settings.mapDirectory);
        std::strcpy(settings.mapDirectory, "maps");
    }
    void TearDown() override
    {
        std::strcpy(archiveSettings.archivePath, savedArchive);
        std::strcpy(settings.mapDirectory, savedMaps);
        for (const std::string& p : written) std::remove(p.c_str());
        for (auto& image : credits.creditsImages) image = nullptr;
        credits = CreditsState{};
        frame.depthOffset = depthPlaneOffset;
        frame.sized = false;
        frame.allocatedHeight = 300;
        frame.viewWidth = 500.0;
        frame.viewScale = 1.0f;
        frame.frameBuffer = nullptr;
        SetFrameSize(500, 300);
        frame.sized = false;
        frame.frameBuffer = nullptr;
        SetWorkerCount(0);
    }

    // An archive with the small set and, as asked, the larger ones.
    void UseArchive(const std::string& name, bool hd, bool uhd)
    {
        std::vector<ZipEntry> entries;
        for (int i = 0; i < creditsImageCount; ++i) {
            entries.push_back({std::string("maps/credits/") + files[i], PlainJpeg(500, 300, SmallColour(i))});
            if (hd) entries.push_back({std::string("maps/credits/1920x1080/") + files[i], PlainJpeg(1920, 1080, HdColour(i))});
            if (uhd) entries.push_back({std::string("maps/credits/3840x2160/") + files[i], PlainJpeg(3840, 2160, UhdColour(i))});
        }
        const std::string path = TestPath(name);
        ASSERT_TRUE(WriteZip(path, entries));
        written.push_back(path);
        ASSERT_LT(path.size(), sizeof archiveSettings.archivePath);
        std::strcpy(archiveSettings.archivePath, path.c_str());
    }

    // A frame of the size the show would draw at, then the credits loaded for it.
    void Load(int width, int height)
    {
        block.assign(SetFrameSize(width, height) / 4 + 1, 0);
        frame.frameBuffer = block.data();
        if (width == 500 && height == 300) frame.sized = false;
        for (auto& image : credits.creditsImages) image = nullptr;
        credits = CreditsState{};
        small.assign(creditsImageCount, std::vector<Texel>((size_t)creditsWidth * creditsHeight));
        for (int i = 0; i < creditsImageCount; ++i) credits.creditsImages[i] = small[(size_t)i].data();
        LoadCredits();
    }
    uint32_t At(int x, int y) const { return block[(size_t)y * frame.frameWidth + x] & 0xFFFFFF; }

    char savedArchive[sizeof archiveSettings.archivePath];
    char savedMaps[sizeof settings.mapDirectory];
    std::vector<std::string> written;
    std::vector<uint32_t> block;
    std::vector<std::vector<Texel>> small;
};

}  // namespace

TEST_F(CreditsSets, TheLargestSetTheFrameHoldsFillsIt)
{
    struct Case { int width, height; bool hd, uhd; uint32_t (*colour)(int); bool fills; };
    const Case cases[] = {
        {1920, 1080, true, true, HdColour, true},       // its own size: copied as it is
        {1920, 1200, true, true, HdColour, false},      // 16:10: the 1920 x 1080 picture, black above and below
        {3840, 2160, true, true, UhdColour, true},
        {3840, 2160, true, false, HdColour, true},      // no 4K set: the 1920 x 1080 one scaled up
        {2560, 1440, true, true, HdColour, true},
        {1920, 1080, false, false, SmallColour, false},  // an archive without them: the 5:3 view as before
        {1600, 900, true, true, SmallColour, false},    // too small for either larger set
    };
    int n = 0;
    for (const Case& c : cases) {
        UseArchive("sets" + std::to_string(n++) + ".zip", c.hd, c.uhd);
        Load(c.width, c.height);
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + (c.hd ? " hd" : "") +
                                 (c.uhd ? " uhd" : "");
        DrawCredits(frame.frameBuffer, 500.0f);     // picture 0 still
        EXPECT_TRUE(Near(At(c.width / 2, c.height / 2), c.colour(0))) << what << std::hex << " " << At(c.width / 2, c.height / 2);
        DrawCredits(frame.frameBuffer, 4500.0f);    // picture 2
        EXPECT_TRUE(Near(At(c.width / 2, c.height / 2), c.colour(2))) << what;
        // A full frame reaches every corner; a view of another shape leaves black bars.
        const bool corners = Near(At(0, 0), c.colour(2)) && Near(At(c.width - 1, c.height - 1), c.colour(2));
        EXPECT_EQ(corners, c.fills) << what;
        if (!c.fills) {
            EXPECT_EQ(At(0, 0), 0u) << what;
        }
        // The log names the larger pictures when it loads them, and is silent
        // about those a show lacks or the frame cannot hold.
        const std::string log = Log();
        const bool large = c.colour != SmallColour;
        EXPECT_EQ(log.find("1920x1080") != std::string::npos || log.find("3840x2160") != std::string::npos, large) << what;
        EXPECT_EQ(log.find("not found"), std::string::npos) << log;
        ClearLog();
    }
}

TEST_F(CreditsSets, TheWipeRunsOverTheWholeLargeFrame)
{
    UseArchive("wipe.zip", true, false);
    Load(1920, 1080);
    // Half way through the first wipe the ramp spans the picture: the incoming
    // picture at the left edge, the outgoing one at the right, both at the middle.
    DrawCredits(frame.frameBuffer, 1500.0f);
    EXPECT_TRUE(Near(At(0, 540), HdColour(1))) << std::hex << At(0, 540);
    EXPECT_TRUE(Near(At(1919, 540), HdColour(0))) << std::hex << At(1919, 540);
    const uint32_t middle = At(960, 540);
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = (HdColour(1) >> shift) & 0xFF, b = (HdColour(0) >> shift) & 0xFF, m = (middle >> shift) & 0xFF;
        EXPECT_NEAR(m, (a + b) / 2, 4) << std::hex << middle;
    }
    EXPECT_EQ(At(0, 0), At(0, 1079));
}

TEST_F(CreditsSets, The500By300FrameIgnoresTheLargerPictures)
{
    // The same frames, every pixel, with and without the larger members.
    std::vector<std::vector<uint32_t>> without, with;
    for (int pass = 0; pass < 2; ++pass) {
        UseArchive(pass ? "with.zip" : "without.zip", pass == 1, pass == 1);
        Load(500, 300);
        for (float f : {0.0f, 1250.0f, 1999.9f, 6000.0f, 10000.0f, 10999.0f}) {
            DrawCredits(frame.frameBuffer, f);
            (pass ? with : without).emplace_back(block.begin(), block.begin() + 150000);
        }
        EXPECT_EQ(credits.large.width, 0);
    }
    ASSERT_EQ(with.size(), without.size());
    for (size_t i = 0; i < with.size(); ++i) EXPECT_TRUE(with[i] == without[i]) << "frame " << i;
}
