// Display mode table and the setup dialog that picks the video mode.
#pragma once
#include <cstdint>

struct DialogModel;

enum VideoMode : int32_t {
    NotChosen = -1, NoMode = 0, Windowed = 1,
    FullScreen16 = 4, FullScreen24 = 8, FullScreen32 = 16,
};

struct VideoSettings {
    int32_t chosenMode;
    int32_t displayWidth, displayHeight;
    int8_t displayBits;
    int32_t sourceWidth, sourceHeight;
    int32_t currentMode;
    int32_t interlaced;
    int32_t active;
    int32_t surfacePitch;
    int32_t sourceRowBytes;
    int32_t savedWindowRect[4];     // x, y, width, height
    int32_t nativeFrame;            // the dialog's "Native resolution" box was ticked
    // Where Left Alt + Return goes from a windowed start: a full-screen mode
    // (the last one chosen in the dialog), or 0 for the desktop's size at 32 bits.
    int32_t toggleMode, toggleWidth, toggleHeight;
    int32_t windowPlace[4];         // x, y, width, height the window opens at; width 0: chosen here
};
extern VideoSettings videoSettings;


struct ModeEntry { int32_t width, height, bits; };

constexpr int maxModesPerDepth = 64;

struct ModeTable {
    ModeEntry modes32[maxModesPerDepth]; int32_t count32;
    ModeEntry modes24[maxModesPerDepth]; int32_t count24;
    ModeEntry modes16[maxModesPerDepth]; int32_t count16;
    int32_t availableModes;     // 1 windowed; 4, 8, 16: some 16-, 24-, 32-bit mode
};
extern ModeTable modeTable;

// Control ids of the setup dialog.
enum SetupControl {
    IdOk = 1011, IdMode32 = 1012, IdMode24 = 1013, IdMode16 = 1014, IdWindowed = 1015,
    IdModeGroup = 1016, IdHint = 1017, IdExit = 1018, IdModeList = 1023, IdInterlaced = 1025,
    IdNative = 1026,
};
enum : uint32_t { WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111, WM_DIALOG_DESTROY = 0x0002 };

// One reported display mode; modes that cannot hold the frame are skipped.
void EnumModeCallback(const ModeEntry& mode);
// Asks the platform for the display resolutions and offers each at 32, 24 and 16 bits.
void EnumerateModes();

// The dialog's controls in their initial state.
void BuildSetupDialog(DialogModel* dialog);
// The dialog procedure: 1 (TRUE) or 0 (FALSE) as a dialog procedure answers.
int SetupDialogProc(DialogModel* dialog, uint32_t message, uint32_t wParam);
void FillModeList(DialogModel* dialog);
// Runs the setup dialog; sets chosenMode, the display size and bits and interlaced.
void RunSetupDialog();
// Set when the dialog's Exit was chosen: the shell then ends the program.
extern int setupExitChosen;
// Called with phase 0 once the dialog is set up (to preselect a choice) and
// with phase 1 after OK; null for none.
extern void (*setupDialogHook)(DialogModel* dialog, int phase);
// Called after OK with the "Native resolution" box; returns 1 with the new
// frame size when it changed the frame's size. Null for none.
extern int (*setupFrameSizeHook)(int native, int* width, int* height);
// The frame size the "Native resolution" box gives; 0 when it gives none.
// Null: the box does not change which modes are listed.
extern int (*setupNativeSizeHook)(int* width, int* height);
// Selects a full-screen mode (or Windowed), the interlaced box and the native
// box (unless --resolution greyed it) as if clicked; 0 when the mode table has
// no such mode.
int PreselectSetupDialog(DialogModel* dialog, int mode, int width, int height, int interlaced, int native = 0);
