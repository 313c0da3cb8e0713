// The TV film: phases loaded from an archive, pasted into face 1 of the first
// sky box by the "tvanim" track, and the background put back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/demo.h"
#include "core/counters.h"
#include "effects/cube.h"
#include "effects/tv.h"
#include "tests/jpeg_fixture.h"
#include "tests/zip_fixture.h"

namespace {

// Red i, green 100 and blue 255 - i give each of the 166 phases its own colour, so Showing can map
// a pasted colour back to a phase.
uint32_t PhaseColour(int i) { return (uint32_t)(i << 16 | 100 << 8 | (255 - i)); }
// Each background texel holds its own x and y under a top byte of 1, so any overwritten or shifted
// texel no longer matches.
uint32_t FaceTexel(int x, int y) { return 0x01000000u | (uint32_t)(y << 8 | x); }

// Three bytes per pixel, red first, as input for EncodeJpeg.
std::vector<uint8_t> UniformRgb(int w, int h, uint32_t colour)
{
    std::vector<uint8_t> rgb;
    for (int i = 0; i < w * h; i++) {
        rgb.push_back((uint8_t)(colour >> 16));
        rgb.push_back((uint8_t)(colour >> 8));
        rgb.push_back((uint8_t)colour);
    }
    return rgb;
}

class TvTest : public testing::Test {
protected:
    // Static, so the pointer handed to scene01Cube stays valid for every test in the suite.
    static std::vector<Texel> pictures;
    // Log text captured once, right after the phases are loaded.
    static std::string log;
    static constexpr int refusedPhase = 7;     // stored 40 x 31

    // Runs once for the suite: the archive is written, loaded into tv and deleted before any test
    // runs, so all tests share the loaded phases.
    static void SetUpTestSuite()
    {
        InitLog();
        logState.mirrorToStderr = 0;
        settings.tvEnabled = 1;
        settings.tvPhaseCount = 166;
        std::strcpy(settings.mapDirectory, "maps");
        std::vector<ZipEntry> entries;
        for (int i = 0; i < 166; i++) {
            char name[64];
            std::snprintf(name, sizeof name, "maps/TVphases/tv_00%03d.jpg", i);
            // Every phase is 39 x 31 except the refused one, which is one pixel wider.
            const int w = i == refusedPhase ? 40 : 39;
            entries.push_back({name, EncodeJpeg(UniformRgb(w, 31, PhaseColour(i)), w, 31, 3, 100, false, true)});
        }
        const std::string path = TestPath("tv.zip");
        ASSERT_TRUE(WriteZip(path, entries));
        // The archive path is swapped in only around LoadTvPhases and restored right after.
        char saved[256];
        std::strcpy(saved, archiveSettings.archivePath);
        std::strcpy(archiveSettings.archivePath, path.c_str());

        // Face 1 starts at texel 65536 and is the only face given content.
        pictures.assign(6 * 65536 + 256, 0);
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++) pictures[65536 + y * 256 + x] = FaceTexel(x, y);
        scene01Cube.pictures = pictures.data();
        scene01Cube.faceSize = 256;
        LoadTvPhases(&scene01);

        std::strcpy(archiveSettings.archivePath, saved);
        std::remove(path.c_str());
        // logText may be null, hence the empty fallback.
        log = logState.logText ? logState.logText : "";
    }

    Track track{};
    std::vector<FloatKey> keys;

    void SetUp() override
    {
        settings.tvEnabled = 1;
        effectTracks.tvAnimTrack = &track;
        // start every test from the background
        track = {};
        // A lone key of 0.5 selects the background, so this update restores the rectangle whatever
        // an earlier test pasted.
        SetKeys({{0, 0.5f}});
        UpdateTv(&scene01, 10.0f);
        ASSERT_EQ(tv.tvShowingBackground, 1);
    }
    void TearDown() override { effectTracks.tvAnimTrack = nullptr; }

    // The keys live in the fixture so track.keys stays valid after the call. lastKey is reset to 0
    // along with each new list.
    void SetKeys(std::vector<std::pair<uint32_t, float>> list)
    {
        keys.assign(list.size(), FloatKey{});
        for (size_t i = 0; i < list.size(); i++) {
            keys[i].frame = list[i].first;
            keys[i].value = list[i].second;
        }
        track.keys = keys.data();
        track.keyCount = (uint32_t)keys.size();
        track.lastKey = 0;
    }
    // -1: the background; otherwise the phase whose colour fills the rectangle.
    static int Showing()
    {
        // The rectangle spans x 71 to 109 and y 164 to 194. A result of -2 means mixed texels, and
        // -3 means a single colour matching no phase.
        const Texel* face = pictures.data() + 65536;
        bool background = true, uniform = true;
        // Only the low 24 bits, the colour part, are compared.
        const uint32_t first = face[164 * 256 + 71] & 0xFFFFFF;
        for (int y = 0; y < tvHeight; y++)
            for (int x = 0; x < tvWidth; x++) {
                const uint32_t t = face[(164 + y) * 256 + 71 + x];
                background &= t == FaceTexel(71 + x, 164 + y);
                uniform &= (t & 0xFFFFFF) == first;
            }
        if (background) return -1;
        if (!uniform) return -2;
        for (int i = 0; i < 166; i++)
            if (PhaseColour(i) == first) return i;
        return -3;
    }
    static bool OutsideUntouched()
    {
        const Texel* face = pictures.data() + 65536;
        // These are texels just outside each edge and corner of the rectangle.
        for (auto [x, y] : {std::pair{70, 164}, {110, 164}, {71, 163}, {71, 195}, {110, 194}, {109, 195}})
            if (face[y * 256 + x] != FaceTexel(x, y)) return false;
        return true;
    }
};
std::vector<Texel> TvTest::pictures;
std::string TvTest::log;

TEST_F(TvTest, LoadsPhasesAndSavesTheBackground)
{
    EXPECT_NE(log.find("\r\nDOING PRECALCS FOR TVEFFECT:\r\n\r\nLoading TV Phases:\r\n"), std::string::npos) << log;
    ASSERT_NE(tv.tvTarget, nullptr);
    // (164 x 256 + 71) x 4 = 168220 bytes: the rectangle's top-left at x 71, y 164, with four
    // bytes per texel.
    EXPECT_EQ((uint8_t*)tv.tvTarget - (uint8_t*)(pictures.data() + 65536), 168220);
    EXPECT_EQ(tv.phaseCount, 166);
    for (int i : {0, 1, 65, 164, 165}) {
        ASSERT_NE(tv.tvPhases[i], nullptr);
        EXPECT_EQ(tv.tvPhases[i][0] & 0xFFFFFF, PhaseColour(i)) << i;
        EXPECT_EQ(tv.tvPhases[i][tvWidth * tvHeight - 1] & 0xFFFFFF, PhaseColour(i)) << i;
    }
    // a phase of another size is refused and stays empty
    for (int p = 0; p < tvWidth * tvHeight; p++) ASSERT_EQ(tv.tvPhases[refusedPhase][p], 0u);
    // The background copy sits in the same block, right after the 166 phases.
    EXPECT_EQ(tv.tvBackground, tv.block + 166 * tvWidth * tvHeight);
    EXPECT_EQ(tv.tvBackground[0], FaceTexel(71, 164));
    EXPECT_EQ(tv.tvBackground[30 * tvWidth + 38], FaceTexel(109, 194));
}

// Keys (100, 0) and (400, 1), frames played in order.
TEST_F(TvTest, PhasesAtListedFrames)
{
    SetKeys({{100, 0.0f}, {400, 1.0f}});
    struct Step { float frame; int showing; };
    // Inside a segment that starts at a key of 0, the phase is the whole frames since that key:
    // 165.9 - 100 gives 65. The steps run in order because pasted state carries over from one to
    // the next.
    const Step steps[] = {
        {50.0f, -1},      // before the first key: untouched
        {100.0f, 0}, {100.9f, 0}, {101.0f, 1}, {165.9f, 65}, {265.5f, 165},
        {266.0f, 165}, {399.0f, 165}, {400.0f, 165},   // after the last phase it stays
        {400.1f, -1},     // the segment now starts at the key of value 1
        {300.0f, -1},     // rewound past the film's end: nothing to paste
        {120.0f, 20},
    };
    for (const Step& s : steps) {
        UpdateTv(&scene01, s.frame);
        EXPECT_EQ(Showing(), s.showing) << s.frame;
        // tvShowingBackground is 1 exactly when the rectangle holds the background.
        EXPECT_EQ(tv.tvShowingBackground, s.showing == -1 ? 1 : 0) << s.frame;
        EXPECT_TRUE(OutsideUntouched()) << s.frame;
    }
}

TEST_F(TvTest, SegmentRules)
{
    struct Case { std::vector<std::pair<uint32_t, float>> keys; uint32_t loopLength; float frame; int showing; };
    // A single key of 0 at frame 50 makes frame 60 phase 10. With a loop of 300, frame 450 is
    // treated as 150, which is phase 150 from the key at 0.
    const Case cases[] = {
        {{{50, 0.0f}}, 0, 60.0f, 10},                   // a single key of 0: plays on its own
        {{{50, 0.0f}}, 0, 215.5f, 165},
        {{{100, 0.5f}, {400, 1.0f}}, 0, 150.0f, -1},    // 0.5 anywhere means background
        {{{100, 0.0f}, {400, 0.5f}}, 0, 150.0f, -1},
        {{{100, 1.0f}, {400, 0.0f}}, 0, 150.0f, -1},
        {{{0, 0.0f}, {1000, 1.0f}}, 300, 450.0f, 150},  // looping track: 450 is frame 150
    };
    for (const Case& c : cases) {
        SetKeys(c.keys);
        track.loop = c.loopLength != 0;
        track.loopLength = c.loopLength;
        UpdateTv(&scene01, c.frame);
        EXPECT_EQ(Showing(), c.showing) << c.frame;
    }
    // a phase past the last stays: frame 216 is phase 166
    SetKeys({{50, 0.0f}});
    UpdateTv(&scene01, 215.0f);
    // Frame 215 pastes phase 165 first, so frame 216 has a phase to keep.
    UpdateTv(&scene01, 216.0f);
    EXPECT_EQ(Showing(), 165);
}

TEST_F(TvTest, SwitchedOffOrWithoutTrack)
{
    SetKeys({{100, 0.0f}, {400, 1.0f}});
    // Each of the three ways out must leave the background: switched off, no track, or a track
    // without keys.
    settings.tvEnabled = 0;
    UpdateTv(&scene01, 150.0f);
    EXPECT_EQ(Showing(), -1);
    settings.tvEnabled = 1;
    effectTracks.tvAnimTrack = nullptr;
    UpdateTv(&scene01, 150.0f);
    EXPECT_EQ(Showing(), -1);
    effectTracks.tvAnimTrack = &track;
    track.keyCount = 0;
    UpdateTv(&scene01, 150.0f);
    EXPECT_EQ(Showing(), -1);

    // one paste per frame is counted, none while the background stays
    SetKeys({{100, 0.0f}, {400, 1.0f}});
    const uint64_t before = counters.value[CountTvPhases];
    UpdateTv(&scene01, 150.0f);
    UpdateTv(&scene01, 151.0f);
    SetKeys({{0, 0.5f}});
    UpdateTv(&scene01, 152.0f);
    UpdateTv(&scene01, 153.0f);
    // Frames 150 and 151 paste phases 50 and 51. Frames 152 and 153 show the background and add
    // nothing.
    EXPECT_EQ(counters.value[CountTvPhases] - before, 2u);
}

}  // namespace
