// Small modal dialogs and the start-up box, drawn by the platform layer.
// The dialog's behaviour lives with its owner: the platform only shows the
// controls of a DialogModel and reports which control the user worked.
#pragma once
#include <cstdint>

enum DialogControlKind { DialogButton, DialogRadio, DialogCheck, DialogGroup, DialogStatic, DialogCombo };

struct DialogControl {
    int id;
    int kind;
    const char* text;
    int x, y, width, height;    // dialog units
    int enabled;
    int checked;                // radio buttons and check boxes
};

constexpr int maxDialogControls = 16;
constexpr int maxDialogItems = 64;

struct DialogModel {
    const char* caption;
    int width, height;          // dialog units
    DialogControl controls[maxDialogControls];
    int controlCount;
    char items[maxDialogItems][32];     // the combo box's entries
    int itemCount;
    int selectedItem;           // -1: none
    int ended;                  // set by the owner to close the dialog
    int result;
};

// Called after the platform applied a control's automatic behaviour (a radio
// button checks itself and unchecks the others, a check box toggles).
typedef void (*DialogCommandProc)(DialogModel* model, int id);

// Runs the dialog until the owner ends it. Keys: Up and Down choose in the
// list, Left and Right move between the radio buttons, Space toggles the
// first check box and a check box's first letter toggles it, Return presses
// `okId`, Escape (or closing the window) `cancelId`.
// 0 when there is no display.
int PlatformRunModalDialog(DialogModel* model, DialogCommandProc command, int okId, int cancelId);

// The distinct display resolutions, smallest first; returns how many.
int PlatformDisplayResolutions(int (*sizes)[2], int max);

// The small "Loading..." box shown while the show loads.
void PlatformShowLoadingBox(const char* caption, const char* text);
void PlatformCloseLoadingBox();
// Gives the main window the program's icon.
void PlatformSetMainWindowIcon();
