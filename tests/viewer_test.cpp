// The player's pieces in one process: where a scaled picture goes, start
// places, the volume and screenshot keys, and volume / mute on the device output.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/clock.h"
#include "app/demo.h"
#include "app/keyboard.h"
#include "app/viewer.h"
#include "core/frame.h"
#include "mp3_fixture.h"
#include "platform/audio.h"
#include "platform/mp3.h"
#include "platform/platform.h"
#include "platform/viewer.h"

TEST(Scaling, RectanglesForEveryModeAndShape)
{
    struct Case { int mode, outW, outH, x, y, w, h; };
    // 500 x 300 into 1920 x 1080: fit is height-bound (1080 * 5 / 3 = 1800),
    // integer is 3 (1500 x 900), original stays 1:1, stretch covers it all.
    const Case cases[] = {
        {ScalingFit, 1920, 1080, 60, 0, 1800, 1080},
        {ScalingInteger, 1920, 1080, 210, 90, 1500, 900},
        {ScalingOriginal, 1920, 1080, 710, 390, 500, 300},
        {ScalingStretch, 1920, 1080, 0, 0, 1920, 1080},
        // Tall window: width-bound, 800 * 3 / 5 = 480.
        {ScalingFit, 800, 1000, 0, 260, 800, 480},
        // Smaller than the frame: integer keeps factor 1 (centred, cut), fit shrinks.
        {ScalingInteger, 400, 200, -50, -50, 500, 300},
        {ScalingFit, 400, 200, 33, 0, 333, 200},
        {ScalingDefault, 1000, 600, 0, 0, 1000, 600},
    };
    for (const Case& c : cases) {
        int r[4];
        ScaledRect(c.mode, 500, 300, c.outW, c.outH, r);
        EXPECT_EQ(c.x, r[0]) << c.mode << " " << c.outW << "x" << c.outH;
        EXPECT_EQ(c.y, r[1]) << c.mode << " " << c.outW << "x" << c.outH;
        EXPECT_EQ(c.w, r[2]) << c.mode << " " << c.outW << "x" << c.outH;
        EXPECT_EQ(c.h, r[3]) << c.mode << " " << c.outW << "x" << c.outH;
    }
    int r[4] = {1, 1, 1, 1};
    ScaledRect(ScalingFit, 500, 300, 0, 0, r);
    EXPECT_EQ(0, r[2] | r[3]);
}

// Full screen: by default the frame fills the screen's height (fit); original
// keeps the mode as it is, the frame 1:1 in its middle, black around it.
TEST(Scaling, FullScreenFillsTheScreenUnlessOriginal)
{
    struct Case { int mode, frameW, frameH, modeW, modeH, outW, outH; int source[4], target[4]; };
    const Case cases[] = {
        // 500 x 300 in a 1920 x 1080 mode on a 1920 x 1080 screen.
        {ScalingDefault, 500, 300, 1920, 1080, 1920, 1080, {710, 390, 500, 300}, {60, 0, 1800, 1080}},
        {ScalingFit, 500, 300, 1920, 1080, 1920, 1080, {710, 390, 500, 300}, {60, 0, 1800, 1080}},
        {ScalingOriginal, 500, 300, 1920, 1080, 1920, 1080, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
        {ScalingInteger, 500, 300, 1920, 1080, 1920, 1080, {710, 390, 500, 300}, {210, 90, 1500, 900}},
        {ScalingStretch, 500, 300, 1920, 1080, 1920, 1080, {710, 390, 500, 300}, {0, 0, 1920, 1080}},
        // A 640 x 480 mode on a 1280 x 720 screen: original pillarboxes the 4:3 mode (720 * 4 / 3 = 960).
        {ScalingOriginal, 500, 300, 640, 480, 1280, 720, {0, 0, 640, 480}, {160, 0, 960, 720}},
        {ScalingDefault, 500, 300, 640, 480, 1280, 720, {70, 90, 500, 300}, {40, 0, 1200, 720}},
        // Odd margins centre on whole pixels: (801 - 500) / 2 = 150.
        {ScalingDefault, 500, 300, 801, 601, 1000, 600, {150, 150, 500, 300}, {0, 0, 1000, 600}},
        // A frame larger than the mode is shown as large as the mode holds it:
        // 1920 x 1080 in 1280 x 720 fills the mode, then the screen.
        {ScalingFit, 1920, 1080, 1280, 720, 1920, 1080, {0, 0, 1280, 720}, {0, 0, 1920, 1080}},
        {ScalingOriginal, 1920, 1080, 1280, 720, 1920, 1080, {0, 0, 1280, 720}, {0, 0, 1920, 1080}},
        {ScalingInteger, 1920, 1080, 1280, 720, 1920, 1080, {0, 0, 1280, 720}, {320, 180, 1280, 720}},
        {ScalingStretch, 1920, 1080, 1280, 720, 1920, 1080, {0, 0, 1280, 720}, {0, 0, 1920, 1080}},
        // 1300 x 700: 1280 wide, 700 * 1280 / 1300 = 689.2 rows; on the screen 689 * 1.5 = 1033.5, 1034.
        {ScalingFit, 1300, 700, 1280, 720, 1920, 1080, {0, 15, 1280, 689}, {0, 23, 1920, 1034}},
        // 1280 x 800: 720 rows, 1280 * 720 / 800 = 1152 wide.
        {ScalingStretch, 1280, 800, 1280, 720, 1920, 1080, {64, 0, 1152, 720}, {0, 0, 1920, 1080}},
    };
    for (const Case& c : cases) {
        int source[4], target[4];
        FullScreenRects(c.mode, c.frameW, c.frameH, c.modeW, c.modeH, c.outW, c.outH, source, target);
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(c.source[k], source[k]) << c.mode << " " << c.modeW << "x" << c.modeH << " source " << k;
            EXPECT_EQ(c.target[k], target[k]) << c.mode << " " << c.modeW << "x" << c.modeH << " target " << k;
        }
    }
}

// The window's first size: the largest whole multiple of the frame within
// nine tenths of the room; a frame larger than that keeps its shape.
TEST(Scaling, WindowOpensAtAComfortableWholeMultiple)
{
    struct Case { int frameW, frameH, roomW, roomH, w, h; };
    const Case cases[] = {
        {500, 300, 1920, 1050, 1500, 900},      // 1728 x 945 of room: 3 times
        {500, 300, 1024, 768, 500, 300},        // 921 x 691: once
        {500, 300, 3840, 2100, 3000, 1800},     // 3456 x 1890: 6 times
        {320, 200, 1366, 738, 960, 600},        // 1229 x 664: 3 times
        {1920, 1080, 1920, 1020, 1632, 918},    // larger than 1728 x 918: fitted, height-bound
        {1920, 1080, 1000, 2000, 900, 506},     // fitted, width-bound (900 * 9 / 16 = 506.25)
        {500, 300, 400, 200, 300, 180},         // not even once in 360 x 180: fitted, height-bound
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        WindowClientSize(c.frameW, c.frameH, c.roomW, c.roomH, &w, &h);
        EXPECT_EQ(c.w, w) << c.frameW << "x" << c.frameH << " in " << c.roomW << "x" << c.roomH;
        EXPECT_EQ(c.h, h) << c.frameW << "x" << c.frameH << " in " << c.roomW << "x" << c.roomH;
    }
}

TEST(StartPlace, NamesNumbersAndSeconds)
{
    struct Case { const char* text; int ok, part; double seconds; };
    const Case cases[] = {
        {"zoomer", 1, 0, 0.0}, {"01", 1, 1, 0.0}, {"02", 1, 2, 0.0}, {"03", 1, 3, 0.0},
        {"credits", 1, 4, 0.0}, {"1", 1, 0, 0.0}, {"5", 1, 4, 0.0}, {"03:12.5", 1, 3, 12.5},
        {"credits:0", 1, 4, 0.0}, {"75.25", 1, -1, 75.25}, {"0", 1, -1, 0.0}, {"6", 1, -1, 6.0},
        {"", 0, 0, 0}, {"04", 1, -1, 4.0}, {"04:2", 0, 0, 0}, {"zoomer:", 0, 0, 0}, {"zoomer:-1", 0, 0, 0}, {"-3", 0, 0, 0},
        {"12:3", 0, 0, 0}, {"nan", 0, 0, 0}, {"1e9", 0, 0, 0}, {"credits:x", 0, 0, 0},
    };
    for (const Case& c : cases) {
        ShowPlace place{99, -1.0};
        EXPECT_EQ(c.ok, ParseShowPlace(c.text, &place)) << "'" << c.text << "'";
        if (c.ok) {
            EXPECT_EQ(c.part, place.part) << c.text;
            EXPECT_DOUBLE_EQ(c.seconds, place.seconds) << c.text;
        }
    }
}

namespace {

void Press(uint8_t code)
{
    keyboard.keyState[code] = 0x80;
    HandleViewerKeys();
}

void ReleaseAll()
{
    memset(keyboard.keyState, 0, sizeof keyboard.keyState);
    HandleViewerKeys();
}

}  // namespace

TEST(ViewerKeys, VolumeStepsOncePerPressAndMuteToggles)
{
    viewer.volume = 100;
    viewer.muted = 0;
    ReleaseAll();
    Press(0x0C);            // Minus, held for three frames: one step
    HandleViewerKeys();
    HandleViewerKeys();
    EXPECT_EQ(90, viewer.volume);
    ReleaseAll();
    Press(0x4A);            // keypad minus
    EXPECT_EQ(80, viewer.volume);
    ReleaseAll();
    Press(0x4E);            // keypad plus
    ReleaseAll();
    Press(0x0D);            // Equals
    ReleaseAll();
    Press(0x0D);            // no further than 100
    EXPECT_EQ(100, viewer.volume);
    ReleaseAll();
    Press(0x43);            // F9
    EXPECT_EQ(1, viewer.muted);
    ReleaseAll();
    Press(0x43);
    EXPECT_EQ(0, viewer.muted);
    ReleaseAll();
    viewer.volume = 5;
    Press(0x0C);
    EXPECT_EQ(0, viewer.volume);
    ReleaseAll();
}

// A change of volume or mute is shown for a moment, and the overlay always
// says how the sound stands; its frame number is a whole one.
TEST(ViewerKeys, SoundShownWhenChangedAndInTheOverlay)
{
    viewer.volume = 70;
    viewer.muted = 0;
    viewerPlatform.overlayOn = 1;
    viewerPlatform.noticeText[0] = 0;
    sequencer.sequencerFrame = 123.7f;
    ReleaseAll();
    EXPECT_EQ(0, viewerPlatform.noticeText[0]) << "nothing changed, nothing shown";
    const std::string overlay = viewerPlatform.overlayText;
    EXPECT_NE(std::string::npos, overlay.find("frame 123 ")) << overlay;
    EXPECT_NE(std::string::npos, overlay.find("volume 70%")) << overlay;
    struct Step { uint8_t key; const char* notice; const char* inOverlay; };
    const Step steps[] = {
        {0x0D, "volume 80%", "volume 80%"},             // Equals
        {0x43, "muted  volume 80%", "muted"},           // F9
        {0x4A, "muted  volume 70%", "muted"},           // keypad minus while muted
        {0x43, "volume 70%", "volume 70%"},
    };
    for (const Step& s : steps) {
        const double before = PlatformWallSeconds();
        Press(s.key);
        EXPECT_STREQ(s.notice, viewerPlatform.noticeText);
        EXPECT_GT(viewerPlatform.noticeUntil, before);
        EXPECT_NE(std::string::npos, std::string(viewerPlatform.overlayText).find(s.inOverlay))
            << viewerPlatform.overlayText;
        ReleaseAll();
    }
    viewerPlatform.overlayOn = 0;
    viewer.volume = 100;
}

TEST(ViewerKeys, F12SavesTheFrameNamedByShowTimeInTheStartDirectory)
{
    char pattern[] = "/tmp/qb_shot_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    std::vector<uint32_t> pixels(8 * 4, 0x00FF8000);
    frame.frameBuffer = pixels.data();
    frame.frameWidth = 8;
    frame.frameHeight = 4;
    frame.frameStride = 32;
    viewer.startDir = pattern;
    // The part started at 1 s of show time; its clock runs 0..100 over 4 s and
    // stands at 2 s in, so the show time is 3 s.
    timeline.showStartTick = 0;
    timeline.partStartTick = 1000;
    demoClock = {0.0f, Running, 0.0f, 0.0f, 100.0f, 0.0f, 4000.0f};
    PlatformSetManualTicks(2000);
    ReleaseAll();
    Press(0x58);
    ReleaseAll();
    const std::string path = std::string(pattern) + "/quellbrook-0003.000s.png";
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st)) << path;
    EXPECT_GT(st.st_size, 8);
    std::ifstream in(path, std::ios::binary);
    std::string head(8, '\0');
    in.read(head.data(), 8);
    EXPECT_EQ(std::string("\x89PNG\r\n\x1a\n", 8), head);
    frame.frameBuffer = nullptr;
    viewer.startDir = nullptr;
    std::system(("rm -rf '" + std::string(pattern) + "'").c_str());
}

namespace {

// Plays path through SDL's disk audio driver at the given gain; returns what
// the device was handed, from the first sound on (leading silence dropped).
std::vector<int16_t> PlayToDisk(const std::string& mp3, const std::string& out, int volume, int muted,
                                size_t frames)
{
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    AudioDisableDevice(0);
    AudioSetGain(volume, muted);
    std::vector<int16_t> samples;
    if (!AudioInit(-1, 44100))
        return samples;
    const uint32_t stream = AudioStreamCreateFile(mp3.c_str());
    AudioStreamPlay(stream, 0, 0);
    // The disk device takes samples as fast as it can: on a busy machine it
    // would outrun the decoder and write silence between the sounds. So the
    // part compared is decoded before the output starts.
    AudioStreamWaitDecoded(stream, frames + 44100);
    // A paused device still writes silence, as fast as it can: what it wrote
    // while the decoder worked comes before the part wanted.
    struct stat st{};
    const size_t before = stat(out.c_str(), &st) == 0 ? (size_t)st.st_size : 0;
    AudioStart();
    // Wait on the file's size, not on a time; the deadline only ends a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline &&
           (stat(out.c_str(), &st) != 0 || (size_t)st.st_size < before + (frames + 44100) * 4))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    AudioStop();
    AudioStreamFree(stream);
    AudioFree();
    AudioSetGain(100, 0);
    std::ifstream in(out, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    samples.resize(bytes.size() / 2);
    memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

std::vector<int16_t> FromFirstSound(const std::vector<int16_t>& s, size_t frames)
{
    size_t first = 0;
    while (first < s.size() && s[first] == 0)
        first++;
    first &= ~(size_t)1;
    if (first + frames * 2 > s.size())
        return {};
    return std::vector<int16_t>(s.begin() + (long)first, s.begin() + (long)(first + frames * 2));
}

}  // namespace

TEST(Volume, GainAndMuteReachTheDeviceOutput)
{
    char pattern[] = "/tmp/qb_volume_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string dir = pattern, mp3 = dir + "/tone.mp3";
    ASSERT_TRUE(WriteTestMp3(mp3, 3.0));
    Mp3Decoder* decoder = Mp3Open(mp3.c_str());
    ASSERT_NE(nullptr, decoder);
    std::vector<int16_t> decoded(44100 * 2 * 3);
    decoded.resize(Mp3Read(decoder, decoded.data(), 44100 * 3) * 2);
    Mp3Close(decoder);
    constexpr size_t frames = 22050;
    std::vector<int16_t> expected;
    for (int16_t v : decoded)
        expected.push_back((int16_t)(v * 30 / 100));
    const std::vector<int16_t> want = FromFirstSound(expected, frames);
    ASSERT_FALSE(want.empty());

    const std::vector<int16_t> quiet = PlayToDisk(mp3, dir + "/quiet.raw", 30, 0, frames);
    if (quiet.empty())
        GTEST_SKIP() << "SDL's disk audio driver is not available";
    const std::vector<int16_t> got = FromFirstSound(quiet, frames);
    ASSERT_EQ(want.size(), got.size());
    EXPECT_TRUE(want == got) << "volume 30 is not sample x 30 / 100";

    const std::vector<int16_t> muted = PlayToDisk(mp3, dir + "/muted.raw", 80, 1, frames);
    ASSERT_GE(muted.size(), frames * 2);
    size_t loud = 0;
    for (int16_t v : muted)
        loud += v != 0;
    EXPECT_EQ(0u, loud);
    std::system(("rm -rf '" + dir + "'").c_str());
}
