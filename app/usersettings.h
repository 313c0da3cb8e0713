// The setup dialog's last choice, remembered in the user's configuration
// directory and preselected the next time.
#pragma once
#include <cstddef>

struct RememberedChoice {
    int mode;                   // Windowed, FullScreen16, FullScreen24 or FullScreen32; -1 none
    int width, height;          // full screen only
    int interlaced;
    int native;                 // "Native resolution": the frame at the desktop's size
    int fullMode, fullWidth, fullHeight;    // the last full-screen mode chosen; fullMode 0: none
    int window[4];              // the window's x, y, width, height; width 0: none
    int scaling;                // a ScalingMode; 0: none
};

// Reads the file's text; 1 when every line is understood and the values fit,
// else 0 with the reason in why.
int ParseRememberedChoice(const char* text, size_t size, RememberedChoice* choice, char* why, size_t whySize);
// The file's text for a choice; returns its length.
size_t FormatRememberedChoice(const RememberedChoice& choice, char* text, size_t size);
// Path of the settings file, null without a configuration directory (why says
// what is wrong with it).
const char* SettingsPath(char* why, size_t whySize);
const char* RememberedChoicePath();
// Reads the settings file: 1 with the choice, else 0 (a file that is missing
// says nothing; any other trouble gives one log line).
int LoadRememberedChoice(RememberedChoice* choice);
// Hooks the setup dialog: preselects the remembered choice, saves the new one.
// forget: remove the file first (--reset-settings).
void InstallRememberedChoice(int forget);
// What the file holds (read once, problems logged once); 0 when nothing.
int RememberedSettings(RememberedChoice* choice);
// Keeps the window's place and size and the scaling mode for the next start
// (written only when they changed).
void RememberWindow(const int rect[4], int scaling);
