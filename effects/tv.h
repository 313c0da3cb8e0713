// The television film pasted into the first sky box: 166 small phases played
// into a 39 x 31 rectangle of face 1 of scene01Cube, or its saved background.
#pragma once
#include <cstdint>
#include "scene/scene.h"

constexpr int tvWidth = 39;
constexpr int tvHeight = 31;
constexpr int tvImageSlots = 170;                       // phases, then the background
constexpr uint32_t tvBlockBytes = 822120;               // 170 images of 4836 bytes
constexpr uint32_t tvTargetOffset = (164 * 256 + 71) * 4;   // column 71, row 164 of face 1

struct TvState {
    Texel* block;                       // tvImageSlots images of tvWidth x tvHeight
    Texel* tvPhases[tvImageSlots];
    Texel* tvBackground;
    Texel* tvTarget;                    // inside face 1's picture, rows 256 pixels apart; null: off
    int tvShowingBackground;
    int phaseCount;                     // phases loaded
};
extern TvState tv;

void LoadTvPhases(SceneInfo* scene);
void UpdateTv(SceneInfo* scene, float frame);
// The saved background back in the rectangle, as before the first frame.
void ResetTv();
