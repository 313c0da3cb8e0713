// The credits part: six pictures joined by soft left-to-right wipes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>
#include "scene/scene.h"

constexpr int creditsWidth = 500, creditsHeight = 300;
constexpr int creditsImageCount = 6;
constexpr int wipeTableSize = 1500;

// Pictures made for larger frames (16:9), beside the 500 x 300 ones; a show
// may lack them. The largest set that fits the frame is taken.
struct CreditsSize { int width, height; };
constexpr int creditsLargeSetCount = 2;
constexpr CreditsSize creditsLargeSets[creditsLargeSetCount] = {{3840, 2160}, {1920, 1080}};

struct CreditsState {
    Texel* creditsImages[creditsImageCount];    // 500 x 300 each
    // The larger set in use (none: width 0), loaded for the frame's size.
    CreditsSize large;
    std::vector<Texel> largeImages[creditsImageCount];
    bool largePresent[creditsLargeSetCount];    // all six members of the set are in the archive
    uint32_t wipeTable[wipeTableSize];
    uint8_t creditsWiping;                      // kept between frames
    const Texel* incoming;                      // the last wipe's pictures
    const Texel* outgoing;
};
extern CreditsState credits;

void LoadCredits();
void DrawCredits(uint32_t* colourPlane, float frame);
// The larger set for the frame as it is now (width 0: the 500 x 300 set),
// and loading it when it differs from the one held; LoadCredits and
// DrawCredits call it.
CreditsSize CreditsSetFor(int frameWidth, int frameRows);
void FitCreditsToFrame();

// Fills the wipe table; part of LoadCredits.
void MakeWipeTable();
// One wipe row: out[x] from incoming a[x] and outgoing b[x] with mask
// wipeTable[offset + x]. The packed version and its scalar reference.
void WipePixels(uint32_t* out, const Texel* a, const Texel* b, const uint32_t* mask, size_t count);
void WipePixelsScalar(uint32_t* out, const Texel* a, const Texel* b, const uint32_t* mask, size_t count);
