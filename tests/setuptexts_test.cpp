// The setup dialog's texts: the program's name as its title, depth labels
// without another platform's name, and a hint that recommends a mode the
// list really offers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/dialog.h"
#include "video/modes.h"

namespace {

// Scans the first controlCount controls in order and returns the first whose id matches, or
// nullptr when none does.
const DialogControl* Find(const DialogModel& dialog, int id)
{
    for (int i = 0; i < dialog.controlCount; i++)
        if (dialog.controls[i].id == id) return &dialog.controls[i];
    return nullptr;
}

TEST(SetupTexts, TitleAndDepthLabels)
{
    // Empties the mode table so the dialog is built with no modes left over from another test.
    modeTable = ModeTable{};
    static DialogModel dialog;
    BuildSetupDialog(&dialog);
    EXPECT_STREQ(dialog.caption, "Quellbrook");
    const struct { int id; const char* label; } labels[] = {
        {IdMode32, "32 bit"}, {IdMode24, "24 bit"}, {IdMode16, "16 bit"}, {IdWindowed, "Windowed mode"},
        {IdInterlaced, "Interlaced"}, {IdModeGroup, "Select a full screen video mode"},
    };
    for (const auto& l : labels) {
        const DialogControl* c = Find(dialog, l.id);
        // ASSERT ends the test on a missing control, so the next line never reads through a null
        // pointer.
        ASSERT_NE(c, nullptr) << l.label;
        EXPECT_STREQ(c->text, l.label);
    }
}

TEST(SetupTexts, HintNamesTheSmallestOfferedMode)
{
    struct Case {
        std::initializer_list<ModeEntry> modes;
        const char* hint;
    };
    const Case cases[] = {
        {{{1024, 768, 32}, {640, 480, 32}, {800, 600, 32}},
         "Please select  640*480 fullscreen 32bit if available. Windowed mode is only safe. "
         "Interlaced is for slow machines."},
        // 720 x 400 (288000 pixels) draws fewer than 640 x 480 (307200).
        {{{640, 480, 32}, {720, 400, 32}},
         "Please select  720*400 fullscreen 32bit if available. Windowed mode is only safe. "
         "Interlaced is for slow machines."},
        // Nothing at 32 bits: no size to recommend.
        {{{640, 480, 16}}, "Windowed mode is only safe. Interlaced is for slow machines."},
        {{}, "Windowed mode is only safe. Interlaced is for slow machines."},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty table and the same 500 by 300 source size.
        modeTable = ModeTable{};
        videoSettings.sourceWidth = 500;
        videoSettings.sourceHeight = 300;
        // Feeds the modes one call at a time, in the listed order.
        for (const ModeEntry& m : c.modes) EnumModeCallback(m);
        static DialogModel dialog;
        BuildSetupDialog(&dialog);
        const DialogControl* hint = Find(dialog, IdHint);
        ASSERT_NE(hint, nullptr);
        // Compares as std::string, so a mismatch prints both texts, including the double space
        // after "select".
        EXPECT_EQ(std::string(hint->text), c.hint);
    }
    // Leaves the table empty for whatever test runs next.
    modeTable = ModeTable{};
}

}  // namespace
