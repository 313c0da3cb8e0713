/*
 * Drives the setup dialog's choice of display mode through its model: modes go into the global
 * modeTable by EnumModeCallback, then the dialog is built and sent WM_INITDIALOG. Tests then mimic
 * the user by setting checked or selectedItem and sending WM_COMMAND, and read back the listed
 * items, the selection and the videoSettings written on OK. The source frame of 500x300 decides
 * which modes are listed.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/window.h"
#include "platform/dialog.h"
#include "video/display.h"
#include "video/modes.h"

namespace {

struct Modes : ::testing::Test {
    DialogModel dialog;
    void SetUp() override
    {
        // Globals are reset for each case; availableModes starts at 1 and gains each depth's flag
        // as modes arrive (see the last test).
        modeTable = ModeTable{};
        modeTable.availableModes = 1;
        videoSettings = VideoSettings{};
        videoSettings.sourceWidth = 500;
        videoSettings.sourceHeight = 300;
    }
    void Offer(std::initializer_list<ModeEntry> modes)
    {
        // Modes are put in the table before the dialog is built and initialised, which is when a
        // depth is preselected.
        for (const ModeEntry& m : modes) EnumModeCallback(m);
        BuildSetupDialog(&dialog);
        SetupDialogProc(&dialog, WM_INITDIALOG, 0);
    }
    DialogControl& C(int id)
    {
        for (int i = 0; i < dialog.controlCount; i++)
            if (dialog.controls[i].id == id) return dialog.controls[i];
        // An absent id throws, so the test fails instead of using a bad reference.
        throw std::runtime_error("no control");
    }
    // A click on a radio button: it checks itself, then the dialog hears of it.
    void Click(int id)
    {
        for (int i = 0; i < dialog.controlCount; i++)
            if (dialog.controls[i].kind == DialogRadio) dialog.controls[i].checked = 0;
        C(id).checked = 1;
        SetupDialogProc(&dialog, WM_COMMAND, (uint32_t)id);
    }
    std::vector<std::string> Items() { return {dialog.items, dialog.items + dialog.itemCount}; }
};

TEST_F(Modes, PreselectsTheDeepestAvailableDepth)
{
    // checked is the radio expected after init; with no modes offered, Windowed is checked and the
    // list is disabled.
    struct Case { std::initializer_list<ModeEntry> modes; int checked; bool listEnabled; };
    const Case cases[] = {
        {{}, IdWindowed, false},
        {{{640, 480, 16}}, IdMode16, true},
        {{{640, 480, 16}, {640, 480, 24}}, IdMode24, true},
        {{{640, 480, 24}, {640, 480, 32}, {640, 480, 16}}, IdMode32, true},
        {{{640, 480, 32}}, IdMode32, true},
    };
    for (const Case& c : cases) {
        // SetUp is called by hand because the loop runs several cases in one fixture.
        SetUp();
        Offer(c.modes);
        for (int id : {IdMode32, IdMode24, IdMode16, IdWindowed})
            EXPECT_EQ(C(id).checked, id == c.checked ? 1 : 0) << "control " << id << ", expected " << c.checked;
        EXPECT_EQ(C(IdModeList).enabled, c.listEnabled ? 1 : 0);
    }
}

TEST_F(Modes, ListsTheModesOfTheCheckedDepth)
{
    Offer({{320, 240, 16}, {640, 480, 16}, {640, 480, 32}, {800, 600, 16}, {800, 600, 32}, {320, 240, 32}});
    // 32-bit is preselected; its modes are listed in enumeration order, and 320x240 is dropped as
    // smaller than 500x300.
    EXPECT_EQ(Items(), (std::vector<std::string>{"640 x 480", "800 x 600"}));   // 320 x 240 cannot hold the frame
    EXPECT_EQ(dialog.selectedItem, 0);
    dialog.selectedItem = 1;
    Click(IdMode16);
    EXPECT_EQ(Items(), (std::vector<std::string>{"640 x 480", "800 x 600"}));
    // Changing depth resets the selection to the first item, even though 1 was selected.
    EXPECT_EQ(dialog.selectedItem, 0);
    // No 24-bit modes were offered, so that radio is disabled.
    EXPECT_EQ(C(IdMode24).enabled, 0);
    Click(IdWindowed);
    EXPECT_TRUE(Items().empty());
    EXPECT_EQ(C(IdModeList).enabled, 0);
}

TEST_F(Modes, OkTakesTheSelectedMode)
{
    Offer({{640, 480, 16}, {800, 600, 16}, {1024, 768, 32}});
    Click(IdMode16);
    dialog.selectedItem = 1;
    C(IdInterlaced).checked = 1;
    // Item 1 of the 16-bit list is 800x600, which OK must copy into videoSettings along with the
    // interlaced box.
    EXPECT_EQ(SetupDialogProc(&dialog, WM_COMMAND, IdOk), 1);
    EXPECT_EQ(videoSettings.chosenMode, FullScreen16);
    EXPECT_EQ(videoSettings.displayBits, 16);
    EXPECT_EQ(videoSettings.displayWidth, 800);
    EXPECT_EQ(videoSettings.displayHeight, 600);
    EXPECT_EQ(videoSettings.interlaced, 1);
    EXPECT_EQ(dialog.ended, 1);
}

TEST_F(Modes, OkWindowedLeavesTheDisplaySizeZero)
{
    Offer({{640, 480, 32}});
    Click(IdWindowed);
    SetupDialogProc(&dialog, WM_COMMAND, IdOk);
    EXPECT_EQ(videoSettings.chosenMode, Windowed);
    EXPECT_EQ(videoSettings.displayWidth, 0);
    EXPECT_EQ(videoSettings.displayHeight, 0);
    EXPECT_EQ(videoSettings.interlaced, 0);
}

TEST_F(Modes, ExitEndsTheProgram)
{
    Offer({{640, 480, 32}});
    // Cleared first so that only the Exit command can set it.
    setupExitChosen = 0;
    EXPECT_EQ(SetupDialogProc(&dialog, WM_COMMAND, IdExit), 1);
    EXPECT_EQ(videoSettings.chosenMode, NoMode);
    EXPECT_EQ(dialog.ended, 1);
    EXPECT_EQ(setupExitChosen, 1);
}

int Desktop1280x720(int* width, int* height)
{
    *width = 1280;
    *height = 720;
    return 1;
}

// "Native resolution" makes the frame the desktop's size: the list then holds
// only the modes that hold that frame, as it does for any frame; the mode
// chosen stays chosen while it is listed, and OK takes the one shown.
TEST_F(Modes, NativeBoxListsOnlyModesHoldingTheDesktopFrame)
{
    // Installed before Offer and cleared at the end so other tests see no desktop size.
    setupNativeSizeHook = Desktop1280x720;
    Offer({{640, 480, 32}, {1280, 720, 32}, {800, 600, 32}, {1920, 1080, 32}});
    EXPECT_EQ(Items(), (std::vector<std::string>{"640 x 480", "1280 x 720", "800 x 600", "1920 x 1080"}));
    dialog.selectedItem = 3;
    C(IdNative).checked = 1;
    SetupDialogProc(&dialog, WM_COMMAND, IdNative);
    // Only modes at least 1280x720 remain; the selection follows 1920x1080 from index 3 to 1.
    EXPECT_EQ(Items(), (std::vector<std::string>{"1280 x 720", "1920 x 1080"}));
    EXPECT_EQ(dialog.selectedItem, 1) << "1920 x 1080 stays chosen";
    dialog.selectedItem = 0;
    SetupDialogProc(&dialog, WM_COMMAND, IdOk);
    EXPECT_EQ(videoSettings.displayWidth, 1280);
    EXPECT_EQ(videoSettings.nativeFrame, 1);

    // Unticked: every mode again, 1280 x 720 still chosen.
    C(IdNative).checked = 0;
    SetupDialogProc(&dialog, WM_COMMAND, IdNative);
    EXPECT_EQ(Items().size(), 4u);
    EXPECT_EQ(dialog.items[dialog.selectedItem], std::string("1280 x 720"));

    // A remembered choice of a mode too small for the native frame is not offered.
    DialogModel fresh;
    BuildSetupDialog(&fresh);
    SetupDialogProc(&fresh, WM_INITDIALOG, 0);
    // With the other arguments the same, a remembered 800x600 is refused (0) and 1920x1080 is
    // accepted (1) and selected.
    EXPECT_EQ(0, PreselectSetupDialog(&fresh, FullScreen32, 800, 600, 0, 1));
    EXPECT_EQ(1, PreselectSetupDialog(&fresh, FullScreen32, 1920, 1080, 0, 1));
    EXPECT_EQ(fresh.items[fresh.selectedItem], std::string("1920 x 1080"));
    setupNativeSizeHook = nullptr;
}

TEST_F(Modes, AtMostSixtyFourModesPerDepth)
{
    // Widths run from 640 to 709; only the first 64 are kept, so the last is 640+63 = 703.
    for (int i = 0; i < 70; i++) EnumModeCallback(ModeEntry{640 + i, 480, 24});
    EXPECT_EQ(modeTable.count24, 64);
    EXPECT_EQ(modeTable.modes24[63].width, 703);
    EXPECT_EQ(modeTable.availableModes, 1 | FullScreen24);
}

}  // namespace
