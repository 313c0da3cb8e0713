// The credits part: six pictures joined by soft left-to-right wipes.
#pragma once
#include <cstddef>
#include <cstdint>
#include "scene/scene.h"

constexpr int creditsWidth = 500, creditsHeight = 300;
constexpr int creditsImageCount = 6;
constexpr int wipeTableSize = 1500;

struct CreditsState {
    Texel* creditsImages[creditsImageCount];    // 500 x 300 each
    uint32_t wipeTable[wipeTableSize];
    uint8_t creditsWiping;                      // kept between frames
    const Texel* incoming;                      // the last wipe's pictures
    const Texel* outgoing;
};
extern CreditsState credits;

void LoadCredits();
void DrawCredits(uint32_t* colourPlane, float frame);

// Fills the wipe table; part of LoadCredits.
void MakeWipeTable();
// One wipe row: out[x] from incoming a[x] and outgoing b[x] with mask
// wipeTable[offset + x]. The packed version and its scalar reference.
void WipePixels(uint32_t* out, const Texel* a, const Texel* b, const uint32_t* mask, size_t count);
void WipePixelsScalar(uint32_t* out, const Texel* a, const Texel* b, const uint32_t* mask, size_t count);
