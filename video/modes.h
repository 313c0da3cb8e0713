// Display mode table and the setup dialog that picks the video mode.
#pragma once
#include <cstdint>

struct ModeEntry { int32_t width, height, bits; };

struct ModeTable {
    ModeEntry modes32[64]; int32_t count32;
    ModeEntry modes24[64]; int32_t count24;
    ModeEntry modes16[64]; int32_t count16;
    int32_t availableModes;     // 1 windowed; 4, 8, 16: some 16-, 24-, 32-bit mode
};
extern ModeTable modeTable;

// Fills modeTable with the modes that hold the whole source frame.
void EnumerateModes();
// Runs the setup dialog; sets chosenMode, the display size and bits and interlaced.
void RunSetupDialog();
