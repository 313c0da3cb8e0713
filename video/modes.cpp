// The mode table and the setup dialog: full screen at 32, 24 or 16 bits in one
// of the listed resolutions, or a window; optionally interlaced.
#include "video/modes.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/frame.h"
#include "platform/dialog.h"

// Per-depth lists of modes that hold the frame. availableModes gets a bit for each depth that had
// one.
ModeTable modeTable;

void EnumModeCallback(const ModeEntry& mode)
{
    const VideoSettings& v = videoSettings;
    // Modes smaller than the frame in either direction, and depths below 16 bits, are never
    // offered. Example: a 640x480 frame and an 800x600x24 mode go to modes24 and set FullScreen24.
    if (v.sourceWidth > mode.width || v.sourceHeight > mode.height || mode.bits < 16) return;
    ModeEntry* list;
    int32_t* count;
    int32_t bit;
    switch (mode.bits) {
    case 16: list = modeTable.modes16; count = &modeTable.count16; bit = FullScreen16; break;
    case 24: list = modeTable.modes24; count = &modeTable.count24; bit = FullScreen24; break;
    case 32: list = modeTable.modes32; count = &modeTable.count32; bit = FullScreen32; break;
    default: return;
    }
    // Further modes of a full list are dropped; the enumeration itself goes on.
    if (*count < maxModesPerDepth) list[(*count)++] = mode;
    // The depth counts as available even when its list was already full.
    modeTable.availableModes |= bit;
}

void EnumerateModes()
{
    int sizes[256][2];
    // Takes at most 256 sizes; each is offered at 32, then 24, then 16 bits, so every depth list
    // keeps the platform's order.
    const int count = PlatformDisplayResolutions(sizes, 256);
    // The back buffer, not the monitor, holds the depth: every size comes at every depth.
    for (int i = 0; i < count; i++)
        for (int bits : {32, 24, 16}) EnumModeCallback(ModeEntry{sizes[i][0], sizes[i][1], bits});
}

VideoSettings videoSettings;
int setupExitChosen;

namespace {

DialogControl* Control(DialogModel* dialog, int id)
{
    // Linear search by id, returning null for an id not in the model. Checked, Check and Enable
    // dereference the result, so they need an id BuildSetupDialog added.
    for (int i = 0; i < dialog->controlCount; i++)
        if (dialog->controls[i].id == id) return &dialog->controls[i];
    return nullptr;
}

bool Checked(DialogModel* dialog, int id) { return Control(dialog, id)->checked != 0; }
void Check(DialogModel* dialog, int id, int on) { Control(dialog, id)->checked = on; }
void Enable(DialogModel* dialog, int id, int on) { Control(dialog, id)->enabled = on; }

// The modal loop's command callback: each control command reaches SetupDialogProc as WM_COMMAND
// with the id as wParam.
void DialogCommand(DialogModel* dialog, int id) { SetupDialogProc(dialog, WM_COMMAND, (uint32_t)id); }

// The table index of each entry the list shows.
int listed[maxDialogItems];

// The checked depth's table and its length; null when none is checked.
const ModeEntry* CheckedModes(DialogModel* dialog, int* count)
{
    const ModeEntry* list = nullptr;
    *count = 0;
    // If several depths were checked, the last one tested, 16 bits, would win.
    if (Checked(dialog, IdMode32)) { list = modeTable.modes32; *count = modeTable.count32; }
    if (Checked(dialog, IdMode24)) { list = modeTable.modes24; *count = modeTable.count24; }
    if (Checked(dialog, IdMode16)) { list = modeTable.modes16; *count = modeTable.count16; }
    return list;
}

// Ticking "Native resolution" makes the frame the desktop's size: as for any
// frame, only the modes that hold it are offered.
bool HoldsFrame(DialogModel* dialog, const ModeEntry& mode)
{
    int width = 0, height = 0;
    const DialogControl* native = Control(dialog, IdNative);
    // Without a checked, enabled box, a hook, and a size from that hook, every mode holds the
    // frame.
    if (!native || !native->checked || !native->enabled || !setupNativeSizeHook || !setupNativeSizeHook(&width, &height))
        return true;
    return mode.width >= width && mode.height >= height;
}

// The smallest offered mode draws the fewest pixels, so it is the one to
// recommend; the hint names only what the list holds.
const char* SetupHint()
{
    // Static, so the pointer stays valid in the control after return. The text reflects modeTable
    // as it is when the dialog is built.
    static char hint[200];
    const char* rest = "Windowed mode is only safe. Interlaced is for slow machines.";
    const ModeEntry* best = nullptr;
    for (int i = 0; i < modeTable.count32; i++) {
        const ModeEntry& m = modeTable.modes32[i];
        // Smallest area wins, compared in 64 bits; on a tie the first listed stays. Example:
        // 800x600 beats 1024x768.
        if (!best || (int64_t)m.width * m.height < (int64_t)best->width * best->height) best = &m;
    }
    if (best)
        snprintf(hint, sizeof hint, "Please select  %d*%d fullscreen 32bit if available. %s", best->width,
                 best->height, rest);
    else
        snprintf(hint, sizeof hint, "%s", rest);
    return hint;
}

}  // namespace

void BuildSetupDialog(DialogModel* dialog)
{
    *dialog = DialogModel{};
    dialog->caption = "Quellbrook";
    dialog->width = 246;
    dialog->height = 146;
    dialog->selectedItem = -1;
    const DialogControl controls[] = {
        {IdModeGroup, DialogGroup, "Select a full screen video mode", 7, 7, 232, 82, 1, 0},
        {IdMode32, DialogRadio, "32 bit", 14, 20, 100, 10, 0, 0},
        {IdMode24, DialogRadio, "24 bit", 14, 34, 100, 10, 0, 0},
        {IdMode16, DialogRadio, "16 bit", 14, 48, 100, 10, 0, 0},
        {IdWindowed, DialogRadio, "Windowed mode", 14, 68, 100, 10, 1, 0},
        {IdModeList, DialogCombo, "", 124, 20, 108, 100, 0, 0},
        {IdInterlaced, DialogCheck, "Interlaced", 124, 68, 100, 10, 1, 0},
        {IdNative, DialogCheck, "Native resolution", 124, 54, 108, 10, 1, 0},
        {IdHint, DialogStatic, SetupHint(), 7, 94, 232, 24, 1, 0},
        {IdOk, DialogButton, "OK", 62, 124, 50, 14, 1, 0},
        {IdExit, DialogButton, "Exit", 134, 124, 50, 14, 1, 0},
    };
    for (const DialogControl& c : controls) dialog->controls[dialog->controlCount++] = c;
}

void FillModeList(DialogModel* dialog)
{
    // Rebuilds items and listed together from the checked depth, skipping modes HoldsFrame
    // rejects, up to maxDialogItems. It then selects the first item, if there is one.
    dialog->itemCount = 0;
    dialog->selectedItem = -1;
    int count = 0;
    const ModeEntry* list = CheckedModes(dialog, &count);
    for (int i = 0; i < count && dialog->itemCount < maxDialogItems; i++) {
        if (!HoldsFrame(dialog, list[i])) continue;
        snprintf(dialog->items[dialog->itemCount], sizeof dialog->items[0], "%d x %d", list[i].width, list[i].height);
        // listed maps a shown position to its table index; the two differ once an entry has been
        // skipped.
        listed[dialog->itemCount++] = i;
    }
    if (dialog->itemCount > 0) dialog->selectedItem = 0;
}

int SetupDialogProc(DialogModel* dialog, uint32_t message, uint32_t wParam)
{
    VideoSettings& v = videoSettings;
    if (message == WM_INITDIALOG) {
        // Windowed is the default. Each available depth, tried from 16 up to 32, enables its radio
        // and takes the check, so the deepest available depth ends up checked. Example: with 16
        // and 32 available, 32 ends up checked.
        Check(dialog, IdWindowed, 1);
        if (modeTable.availableModes & FullScreen16) {
            Enable(dialog, IdMode16, 1);
            Enable(dialog, IdModeList, 1);
            Check(dialog, IdMode16, 1);
            Check(dialog, IdWindowed, 0);
        }
        if (modeTable.availableModes & FullScreen24) {
            Enable(dialog, IdMode24, 1);
            Enable(dialog, IdModeList, 1);
            Check(dialog, IdWindowed, 0);
            Check(dialog, IdMode16, 0);
            Check(dialog, IdMode32, 0);
            Check(dialog, IdMode24, 1);
        }
        if (modeTable.availableModes & FullScreen32) {
            Enable(dialog, IdMode32, 1);
            Enable(dialog, IdModeList, 1);
            Check(dialog, IdWindowed, 0);
            Check(dialog, IdMode16, 0);
            Check(dialog, IdMode24, 0);
            Check(dialog, IdMode32, 1);
        }
        FillModeList(dialog);
        // A size on the command line wins over the box: it shows that size's choice, greyed.
        if (frameRequest.width != 0) {
            Check(dialog, IdNative, frameRequest.width < 0);
            Enable(dialog, IdNative, 0);
        }
        return 1;
    }
    if (message == WM_DIALOG_DESTROY) return 1;
    if (message != WM_COMMAND) return 0;
    // Returning 0 leaves the dialog open.
    if (wParam == IdMode32 || wParam == IdMode24 || wParam == IdMode16) {
        Enable(dialog, IdModeList, 1);
        FillModeList(dialog);
        return 0;
    }
    if (wParam == IdNative) {
        // The list follows the box; the mode chosen stays chosen while it is listed.
        char chosen[32] = "";
        // The old choice is matched by its text after the refill. If it is no longer listed, the
        // first item stays selected, or none.
        if (dialog->selectedItem >= 0) snprintf(chosen, sizeof chosen, "%s", dialog->items[dialog->selectedItem]);
        if (Control(dialog, IdModeList)->enabled) FillModeList(dialog);
        for (int i = 0; i < dialog->itemCount; i++)
            if (!strcmp(dialog->items[i], chosen)) dialog->selectedItem = i;
        return 0;
    }
    if (wParam == IdWindowed) {
        // Empties and disables the list, so OK needs no selection.
        dialog->itemCount = 0;
        dialog->selectedItem = -1;
        Enable(dialog, IdModeList, 0);
        return 0;
    }
    // Only the low 16 bits of wParam are read as the control id.
    if ((wParam & 0xFFFF) == IdOk) {
        const int index = dialog->selectedItem;
        const ModeEntry* entry = nullptr;
        const ModeEntry* list = nullptr;
        int count = 0;
        if (Checked(dialog, IdMode32)) {
            v.chosenMode = FullScreen32; v.displayBits = 32; list = modeTable.modes32; count = modeTable.count32;
        } else if (Checked(dialog, IdMode24)) {
            v.chosenMode = FullScreen24; v.displayBits = 24; list = modeTable.modes24; count = modeTable.count24;
        } else if (Checked(dialog, IdMode16)) {
            v.chosenMode = FullScreen16; v.displayBits = 16; list = modeTable.modes16; count = modeTable.count16;
        } else {
            v.chosenMode = Windowed;
        }
        if (list) {
            if (index < 0 || index >= dialog->itemCount || listed[index] >= count) return 0;     // nothing selected: the dialog stays
            entry = &list[listed[index]];
            v.displayWidth = entry->width;
            v.displayHeight = entry->height;
        }
        // Read only on OK, so Exit leaves these two as they were.
        v.interlaced = Checked(dialog, IdInterlaced) ? 1 : 0;
        v.nativeFrame = Checked(dialog, IdNative) ? 1 : 0;
        dialog->ended = 1;
        dialog->result = 1;
        return 1;
    }
    if ((wParam & 0xFFFF) == IdExit) {
        v.chosenMode = NoMode;
        dialog->ended = 1;
        dialog->result = 1;
        // Tells RunSetupDialog to skip the phase-1 hook and the frame size hook.
        setupExitChosen = 1;
        return 1;
    }
    return 0;
}

// Each hook is optional and tested before use. setupDialogHook sees the model after WM_INITDIALOG
// (phase 0) and after a close other than Exit (phase 1).
void (*setupDialogHook)(DialogModel* dialog, int phase);
int (*setupNativeSizeHook)(int* width, int* height);
int (*setupFrameSizeHook)(int native, int* width, int* height);

int PreselectSetupDialog(DialogModel* dialog, int mode, int width, int height, int interlaced, int native)
{
    // Any mode not among the three full-screen values gives id 0 and fails below.
    const int id = mode == FullScreen32 ? IdMode32 : mode == FullScreen24 ? IdMode24 : mode == FullScreen16 ? IdMode16 : 0;
    if (mode == Windowed) {
        for (int other : {IdMode32, IdMode24, IdMode16}) Check(dialog, other, 0);
        Check(dialog, IdWindowed, 1);
        // Sends the windowed command, so the list is emptied and disabled as a click would do.
        SetupDialogProc(dialog, WM_COMMAND, IdWindowed);
    } else {
        if (!id || !(modeTable.availableModes & mode)) return 0;
        // The box first: it decides which modes the list holds.
        const DialogModel before = *dialog;
        if (Control(dialog, IdNative)->enabled) Check(dialog, IdNative, native ? 1 : 0);
        for (int other : {IdMode32, IdMode24, IdMode16, IdWindowed}) Check(dialog, other, other == id);
        // Acts as a click on the radio, refilling the list for that depth under the box's setting.
        SetupDialogProc(dialog, WM_COMMAND, (uint32_t)id);
        char wanted[32];
        snprintf(wanted, sizeof wanted, "%d x %d", width, height);
        int index = -1;
        for (int i = 0; i < dialog->itemCount; i++)
            if (!strcmp(dialog->items[i], wanted)) index = i;
        if (index < 0) {
            *dialog = before;
            FillModeList(dialog);
            return 0;
        }
        dialog->selectedItem = index;
    }
    Check(dialog, IdInterlaced, interlaced ? 1 : 0);
    // Set again here because the windowed path skipped it above.
    if (Control(dialog, IdNative)->enabled) Check(dialog, IdNative, native ? 1 : 0);
    return 1;
}

void RunSetupDialog()
{
    // Static: the model is rebuilt on each run and used by the modal loop and the hooks.
    static DialogModel dialog;
    BuildSetupDialog(&dialog);
    SetupDialogProc(&dialog, WM_INITDIALOG, 0);
    if (setupDialogHook) setupDialogHook(&dialog, 0);
    VideoSettings& v = videoSettings;
    // Reset so that only an OK with the box ticked leaves it set.
    v.nativeFrame = 0;
    // A failed modal run falls back to a window.
    if (!PlatformRunModalDialog(&dialog, DialogCommand, IdOk, IdExit)) v.chosenMode = Windowed;
    else if (setupDialogHook && !setupExitChosen) setupDialogHook(&dialog, 1);
    int width, height;
    // Skipped after Exit. The hook gets the box's choice and may change the frame size, which
    // OpenVideoMode then hands to the viewer.
    if (!setupExitChosen && setupFrameSizeHook && setupFrameSizeHook(v.nativeFrame, &width, &height)) {
        v.sourceWidth = width;
        v.sourceHeight = height;
    }
}
