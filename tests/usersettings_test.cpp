// The remembered setup choice: what a settings file may hold, hostile files
// ignored, the choice preselected in the dialog and saved by a rename.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/usersettings.h"
#include "core/frame.h"
#include "core/log.h"
#include "platform/dialog.h"
#include "platform/viewer.h"
#include "video/modes.h"

namespace {

// Walks the dialog's controls in order and returns the address of the first one with this id, or
// nullptr if no control has that id.
DialogControl* Control(DialogModel* dialog, int id)
{
    for (int i = 0; i < dialog->controlCount; i++)
        if (dialog->controls[i].id == id)
            return &dialog->controls[i];
    return nullptr;
}

// Replaces the global mode table with 640 x 480 and then 1024 x 768 at each of 16, 24 and 32 bits,
// fed through EnumModeCallback in that order. So within any depth the list shows 640 x 480 as item
// 0 and 1024 x 768 as item 1, which is why the tests below expect item 1 for "1024 x 768" and item
// 0 when nothing was preselected.
void TwoModesAtEveryDepth()
{
    // Starting from an empty table keeps modes added by an earlier test from piling up.
    modeTable = ModeTable{};
    modeTable.availableModes = 1;
    for (int bits : {16, 24, 32}) {
        EnumModeCallback(ModeEntry{640, 480, bits});
        EnumModeCallback(ModeEntry{1024, 768, bits});
    }
}

}  // namespace

TEST(RememberedChoice, WhatTheFileMayHold)
{
    // ok is the expected return of ParseRememberedChoice; the other fields are what the parser
    // must store, and they are only checked when ok is 1. native defaults to 0, so rows that leave
    // it out expect a file without the native key to read as 0.
    struct Case { std::string text; int ok, mode, width, height, interlaced, native = 0; };
    // Accepted: keys in any order, a missing final newline, and native as 0 or 1. Rejected: an
    // empty file, a missing interlaced line, depth 8, a width that overflows, is negative or is a
    // word, interlaced 2, an unknown key, a key with no '=', an embedded NUL, a line of 100 x's,
    // and any trailing character after a number or flag.
    const Case cases[] = {
        {"mode=window\ninterlaced=0\nnative=1\n", 1, Windowed, 0, 0, 0, 1},
        {"mode=32\nwidth=640\nheight=480\ninterlaced=1\nnative=0\n", 1, FullScreen32, 640, 480, 1, 0},
        {"mode=window\ninterlaced=0\nnative=2\n", 0, 0, 0, 0, 0},
        {"mode=window\ninterlaced=0\nnative=yes\n", 0, 0, 0, 0, 0},
        {"mode=24\nwidth=1024\nheight=768\ninterlaced=1\n", 1, FullScreen24, 1024, 768, 1},
        {"interlaced=0\nmode=window\n", 1, Windowed, 0, 0, 0},
        {"mode=16\nwidth=640\nheight=480\ninterlaced=0", 1, FullScreen16, 640, 480, 0},   // no final newline
        {"", 0, 0, 0, 0, 0},
        {"mode=32\nwidth=1024\nheight=768\n", 0, 0, 0, 0, 0},                    // truncated
        {"mode=32\nwidth=1024\nheight=76", 0, 0, 0, 0, 0},                        // cut mid-file
        {"mode=8\nwidth=640\nheight=480\ninterlaced=0\n", 0, 0, 0, 0, 0},         // no such depth
        {"mode=32\nwidth=99999999999\nheight=480\ninterlaced=0\n", 0, 0, 0, 0, 0},
        {"mode=32\nwidth=-640\nheight=480\ninterlaced=0\n", 0, 0, 0, 0, 0},
        {"mode=32\nwidth=six\nheight=480\ninterlaced=0\n", 0, 0, 0, 0, 0},        // wrong type
        {"mode=window\ninterlaced=2\n", 0, 0, 0, 0, 0},
        {"mode=window\ninterlaced=1\nshell=rm -rf /\n", 0, 0, 0, 0, 0},           // unknown key
        {"mode=window\ninterlaced\n", 0, 0, 0, 0, 0},
        {std::string("mode=window\0\ninterlaced=1\n", 26), 0, 0, 0, 0, 0},
        {"mode=window\ninterlaced=1\n" + std::string(100, 'x') + "\n", 0, 0, 0, 0, 0},
        // The window's place and the scaling stand alone; the dialog's choice is whole or absent.
        {"window=10,20,1000x600\nscaling=fit\n", 1, -1, 0, 0, -1},
        {"window=10,20,1000x600\nwidth=640\n", 0, 0, 0, 0, 0},
        {"window=10,20,1000x600x\n", 0, 0, 0, 0, 0},
        {"window=10,20,1000\n", 0, 0, 0, 0, 0},
        {"window=10,,1000x600\n", 0, 0, 0, 0, 0},
        {"window=10,20,50x600\n", 0, 0, 0, 0, 0},          // smaller than a window can be
        {"scaling=zoom\n", 0, 0, 0, 0, 0},
        {"fullscreen=1024x768:32\n", 1, -1, 0, 0, -1},
        {"fullscreen=1024x768:8\n", 0, 0, 0, 0, 0},
        {"fullscreen=1024x768\n", 0, 0, 0, 0, 0},
        {"fullscreen=1024x768:32x\n", 0, 0, 0, 0, 0},
        {"mode=32\nwidth=640x\nheight=480\ninterlaced=0\n", 0, 0, 0, 0, 0},
        {"mode=window\ninterlaced=1x\n", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Every field starts at -7, so a passing row proves the parser wrote each checked field.
        // For the stand-alone window or scaling rows that means mode and interlaced set to -1 and
        // width, height and native set to 0.
        RememberedChoice choice{-7, -7, -7, -7, -7, -7, -7, -7, {-7, -7, -7, -7}, -7};
        char why[128] = "";
        // The length is passed explicitly, so the 26-byte row with a NUL after "window" reaches
        // the parser whole instead of ending at the NUL.
        EXPECT_EQ(c.ok, ParseRememberedChoice(c.text.data(), c.text.size(), &choice, why, sizeof why)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.mode, choice.mode) << c.text;
            EXPECT_EQ(c.interlaced, choice.interlaced) << c.text;
            EXPECT_EQ(c.native, choice.native) << c.text;     // files without the key: 0
            // A windowed choice carries no size, so width and height are only compared for
            // full-screen and -1 modes.
            if (c.mode != Windowed) {
                EXPECT_EQ(c.width, choice.width) << c.text;
                EXPECT_EQ(c.height, choice.height) << c.text;
            }
        } else {
            // why starts empty, so any text in it shows the parser gave a reason for the
            // rejection.
            EXPECT_NE('\0', why[0]) << c.text;
        }
    }
    // What is written is read back as the same choice.
    char text[256];
    // Each choice is formatted, then parsed back from exactly the returned length. Between them
    // the rows cover a stored full-screen mode beside a windowed choice, a negative window x of
    // -20 with a 1500 x 900 size, and choices with mode -1 that hold only a window place and a
    // scaling.
    for (const RememberedChoice& saved :
         {RememberedChoice{FullScreen32, 640, 480, 1, 0, FullScreen32, 640, 480, {0, 0, 0, 0}, 0},
          RememberedChoice{FullScreen32, 640, 480, 0, 1, FullScreen32, 640, 480, {-20, 35, 1500, 900}, ScalingInteger},
          RememberedChoice{Windowed, 0, 0, 0, 1, FullScreen16, 1024, 768, {0, 0, 0, 0}, 0},
          RememberedChoice{-1, 0, 0, 0, 0, 0, 0, 0, {10, 20, 1000, 600}, ScalingOriginal},
          RememberedChoice{-1, 0, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}, ScalingStretch}}) {
        const size_t size = FormatRememberedChoice(saved, text, sizeof text);
        RememberedChoice back{};
        char why[128];
        ASSERT_EQ(1, ParseRememberedChoice(text, size, &back, why, sizeof why)) << text;
        EXPECT_EQ(saved.mode, back.mode);
        if (saved.mode != Windowed) {
            EXPECT_EQ(saved.width, back.width);
            EXPECT_EQ(saved.height, back.height);
        }
        // With mode -1 there is no dialog choice, so interlaced and native have nothing to read
        // back and are skipped.
        if (saved.mode >= 0) {
            EXPECT_EQ(saved.interlaced, back.interlaced);
            EXPECT_EQ(saved.native, back.native) << text;
        }
        // The full-screen mode, window place and scaling are compared for every row, zeros
        // included.
        EXPECT_EQ(saved.fullMode, back.fullMode) << text;
        EXPECT_EQ(saved.fullWidth, back.fullWidth) << text;
        EXPECT_EQ(saved.fullHeight, back.fullHeight) << text;
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(saved.window[k], back.window[k]) << text;
        EXPECT_EQ(saved.scaling, back.scaling) << text;
    }
}

TEST(RememberedChoice, NativeBoxPreselectedAndTakenUnlessTheCommandLineChoseASize)
{
    TwoModesAtEveryDepth();
    // A request of 0 means no size came from the command line. Per the checks below, the box is
    // enabled only for 0; it is ticked and nativeFrame taken for 0 and -1, but not for 1280.
    for (int request : {0, -1, 1280}) {
        frameRequest.width = frameRequest.height = request;
        DialogModel dialog;
        BuildSetupDialog(&dialog);
        SetupDialogProc(&dialog, WM_INITDIALOG, 0);
        // The sixth argument is the remembered native tick; a windowed choice needs no mode from
        // the table, so preselection succeeds.
        ASSERT_EQ(1, PreselectSetupDialog(&dialog, Windowed, 0, 0, 0, 1));
        // --resolution greys the box and shows its own choice; else the remembered tick.
        EXPECT_EQ(request == 0, Control(&dialog, IdNative)->enabled) << request;
        EXPECT_EQ(request <= 0, Control(&dialog, IdNative)->checked) << request;
        SetupDialogProc(&dialog, WM_COMMAND, IdOk);
        EXPECT_EQ(request <= 0, videoSettings.nativeFrame) << request;
    }
    // Back to no requested size, so the box is enabled and only its own default decides the tick.
    frameRequest.width = frameRequest.height = 0;
    DialogModel dialog;
    BuildSetupDialog(&dialog);
    SetupDialogProc(&dialog, WM_INITDIALOG, 0);
    EXPECT_EQ(0, Control(&dialog, IdNative)->checked) << "unticked unless remembered";
    SetupDialogProc(&dialog, WM_COMMAND, IdOk);
    EXPECT_EQ(0, videoSettings.nativeFrame);
}

TEST(RememberedChoice, PreselectsOnlyAModeTheDisplayHas)
{
    TwoModesAtEveryDepth();
    DialogModel dialog;
    BuildSetupDialog(&dialog);
    SetupDialogProc(&dialog, WM_INITDIALOG, 0);
    // 1024 x 768 at 24 bits is in the table, so preselection succeeds, switching the depth radio
    // from the default 32 to 24 and selecting list item 1.
    ASSERT_EQ(1, PreselectSetupDialog(&dialog, FullScreen24, 1024, 768, 1));
    EXPECT_EQ(1, Control(&dialog, IdMode24)->checked);
    EXPECT_EQ(0, Control(&dialog, IdMode32)->checked);
    EXPECT_EQ(1, Control(&dialog, IdInterlaced)->checked);
    EXPECT_EQ(1, dialog.selectedItem);
    EXPECT_STREQ("1024 x 768", dialog.items[dialog.selectedItem]);
    // OK takes the preselected choice.
    SetupDialogProc(&dialog, WM_COMMAND, IdOk);
    EXPECT_EQ(FullScreen24, videoSettings.chosenMode);
    EXPECT_EQ(1024, videoSettings.displayWidth);
    EXPECT_EQ(1, videoSettings.interlaced);

    DialogModel other;
    BuildSetupDialog(&other);
    SetupDialogProc(&other, WM_INITDIALOG, 0);
    // 1920 x 1080 is not in the table: the call returns 0 and leaves the dialog's default of 32
    // bits and item 0 untouched. The windowed choice afterwards still succeeds.
    EXPECT_EQ(0, PreselectSetupDialog(&other, FullScreen32, 1920, 1080, 0));
    EXPECT_EQ(1, Control(&other, IdMode32)->checked) << "the dialog's own default stays";
    EXPECT_EQ(0, other.selectedItem);
    ASSERT_EQ(1, PreselectSetupDialog(&other, Windowed, 0, 0, 0));
    EXPECT_EQ(1, Control(&other, IdWindowed)->checked);
    EXPECT_EQ(0, Control(&other, IdMode32)->checked);
}

TEST(RememberedChoice, FileInTheConfigDirectoryWrittenByRename)
{
    char pattern[] = "/tmp/qb_config_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    // The settings path is built from XDG_CONFIG_HOME, so pointing it at the fresh temporary
    // directory keeps the test away from the real settings.
    setenv("XDG_CONFIG_HOME", pattern, 1);
    const char* path = RememberedChoicePath();
    ASSERT_NE(nullptr, path);
    EXPECT_EQ(std::string(pattern) + "/quellbrook/settings", path);
    const std::string old = "mode=16\nwidth=640\nheight=480\ninterlaced=0\n";
    // The write goes through a sibling file named path + ".tmp" that is then renamed over path;
    // the check at 197 shows it does not survive a successful write.
    ASSERT_EQ(1, PlatformWriteFileAtomic(path, old.data(), old.size()));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(old, text.str());
    struct stat st;
    EXPECT_NE(0, stat((std::string(path) + ".tmp").c_str(), &st)) << "no temporary file is left";
    // A write that cannot finish leaves the old file whole.
    ASSERT_EQ(0, mkdir((std::string(path) + ".tmp").c_str(), 0700));
    EXPECT_EQ(0, PlatformWriteFileAtomic(path, "mode=window\n", 12));
    std::ifstream again(path);
    std::stringstream after;
    after << again.rdbuf();
    EXPECT_EQ(old, after.str());
    // --reset-settings forgets it.
    rmdir((std::string(path) + ".tmp").c_str());
    // Installing with 1 takes the reset path, which must delete the file.
    InstallRememberedChoice(1);
    EXPECT_NE(0, stat(path, &st));
    // InstallRememberedChoice leaves a hook in this global, so it is cleared to keep later dialogs
    // in the process from loading or saving settings.
    setupDialogHook = nullptr;
    std::system(("rm -rf '" + std::string(pattern) + "'").c_str());
}

// Trouble with the file or its directory: the dialog keeps its own default and
// the log gets one line naming the trouble (and no second one when saving).
TEST(RememberedChoice, TroubleIsIgnoredWithOneLogLine)
{
    // With the log kept only in logState and not mirrored to stderr, each case can read exactly
    // the text it added.
    InitLog();
    logState.mirrorToStderr = 0;
    char pattern[] = "/tmp/qb_config_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string root = pattern, file = root + "/quellbrook/settings";
    // A valid choice, used both for the unreadable file and for the plain files that stand where a
    // directory is expected.
    const char* const good = "mode=32\nwidth=1024\nheight=768\ninterlaced=1\n";
    struct Case {
        const char* name;
        std::string content;        // written to the file unless empty
        const char* xdg;            // XDG_CONFIG_HOME below root
        const char* logged;
        bool unreadable = false;    // (permissions do not hold for root)
    };
    const Case cases[] = {
        {"trailing x on a number", "mode=32\nwidth=1024x\nheight=768\ninterlaced=1\n", "", "bad value for width on line 2"},
        {"trailing x on a flag", "mode=32\nwidth=1024\nheight=768\ninterlaced=1x\n", "", "bad value for interlaced on line 4"},
        {"directory as the file", "", "", "settings is a directory, not a settings file"},
        {"file as XDG_CONFIG_HOME", "", "/plain", "/plain is not a directory"},
        {"file as the program's folder", "", "/other", "/other/quellbrook is not a directory"},
        {"unreadable file", good, "", "cannot read", true},
    };
    for (const Case& c : cases) {
        // Root reads the file despite mode 0, so that case is skipped rather than failing.
        if (c.unreadable && geteuid() == 0)
            continue;
        // Every case starts from the same tree: root holding empty quellbrook and other
        // directories, with leftovers such as a directory at the settings path or a mode-0 file
        // removed.
        std::system(("rm -rf '" + root + "'/* && mkdir -p '" + root + "/quellbrook' '" + root + "/other'").c_str());
        if (!c.content.empty())
            std::ofstream(file) << c.content;
        // Making a directory at the settings file's own path gives the "is a directory" case.
        if (!strcmp(c.name, "directory as the file")) {
            ASSERT_EQ(0, mkdir(file.c_str(), 0700));
        }
        if (c.unreadable) {
            ASSERT_EQ(0, chmod(file.c_str(), 0));
        }
        // /plain and /other/quellbrook are regular files, so an XDG_CONFIG_HOME of root/plain or
        // root/other puts a file where the path needs a directory.
        std::ofstream(root + "/plain") << good;
        std::ofstream(root + "/other/quellbrook") << good;
        // An empty xdg means root itself, where quellbrook is a real directory.
        setenv("XDG_CONFIG_HOME", (root + c.xdg).c_str(), 1);
        TwoModesAtEveryDepth();
        // Installing with 0 keeps any file and sets the hook that the dialog calls with 0 to load
        // and with 1 to save.
        InstallRememberedChoice(0);
        DialogModel dialog;
        BuildSetupDialog(&dialog);
        SetupDialogProc(&dialog, WM_INITDIALOG, 0);
        const size_t before = logState.logLength;
        setupDialogHook(&dialog, 0);
        // Only the text logged by the load is examined; it must name the trouble and hold exactly
        // one newline, that is, one line.
        const std::string added(logState.logText + before);
        EXPECT_NE(std::string::npos, added.find(c.logged)) << c.name << ": " << added;
        EXPECT_EQ(1, std::count(added.begin(), added.end(), '\n')) << c.name << ": " << added;
        // Item 0 and an unticked interlaced box show nothing was preselected. In the unreadable
        // case the file holds the valid 1024 x 768 interlaced choice, which would have given item
        // 1 and a tick.
        EXPECT_EQ(0, dialog.selectedItem) << c.name;
        EXPECT_EQ(0, Control(&dialog, IdInterlaced)->checked) << c.name;
        // Only the cases whose XDG path is broken are saved, since saving meets the same bad
        // directory; the log length must stay the same.
        if (c.xdg[0]) {
            // Saving finds the same trouble: not told twice.
            SetupDialogProc(&dialog, WM_COMMAND, IdOk);
            const size_t atSave = logState.logLength;
            setupDialogHook(&dialog, 1);
            EXPECT_EQ(atSave, logState.logLength) << c.name << ": " << logState.logText + atSave;
        }
    }
    // Clears the hook and the environment so later tests see neither.
    setupDialogHook = nullptr;
    unsetenv("XDG_CONFIG_HOME");
    std::system(("rm -rf '" + root + "'").c_str());
}
