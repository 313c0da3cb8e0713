// The player's controls around the show: where it starts, seeking, volume,
// the exhibition loop, the information overlay and the screenshot key.
#pragma once
#include <cstdint>
#include <cstdio>

// A place in the show: a part (0..4) and seconds into it, or, with part -1,
// seconds of show time.
struct ShowPlace {
    int part;
    double seconds;
};

struct ViewerOptions {
    int startGiven;
    ShowPlace start;
    int volume;                 // 0..100
    int muted;
    int resetSettings;          // forget the dialog's remembered choice
    const char* startDir;       // screenshots go here
    const char* startText;      // --start as given
    char startError[200];       // --start lies past the end: the run ends with this line
    const char* dataFound;      // where InstalledDataDir found the show; null when it did not
};
extern ViewerOptions viewer;

// Reads "zoomer", "01".."03", "credits", "1".."5", "PART:SECONDS" or "SECONDS". 1 when valid.
int ParseShowPlace(const char* text, ShowPlace* place);
// One of the player's options at argv[*i] (moving *i past its value): 1 taken,
// 0 not one of them, -1 a bad value (message already printed).
int ParseViewerOption(int argc, char** argv, int* i);
void PrintViewerHelp(FILE* out);

// Asks for a seek, carried out before the next frame.
void RequestSeek(ShowPlace place);
// Carries out a requested seek (and --start before the first frame): 1 done,
// 0 none asked for, -1 stopped because the window is closing (draw nothing more).
int RunPendingSeek();
// The place of the seek asked for or under way; 0 when there is none.
int SoughtPlace(ShowPlace* place);
// Seconds of show time at which a place begins, by the parts' lengths.
double PlaceShowSeconds(ShowPlace place);

// The seek under way: the show is replayed from its start step by step;
// between steps it looks at the window and the keys.
struct SeekProgress {
    int running;
    uint64_t steps;             // steps replayed so far
    int landings;               // times the clock and the music were set at a place
};
extern SeekProgress seekProgress;
// Runs where the seek looks at the window and keys, before it looks (tests inject events here).
extern void (*seekPollHook)();
// F5..F8: seeks by part or by 10 seconds, counted from the place a seek
// already goes to, if any. 1 when one was asked for.
int HandleSeekKeys();
// The overlay's line while a seek runs.
void ShowSeekOverlay(ShowPlace place);
// Show time of the frame now on screen, in milliseconds.
double CurrentShowMs();

// F1, F5..F9, F12, Minus / Equals; read after the show's own keys.
void HandleViewerKeys();
void ApplyVolume();
void PrintKeyHelp(FILE* out);
// Where the installed show lies when the current directory has none; null otherwise.
const char* InstalledDataDir();
