// Placeholder bodies; replaced by the setup dialog work.
#include "video/modes.h"
#include "video/display.h"

ModeTable modeTable;

void EnumerateModes() { }
void RunSetupDialog() { videoSettings.chosenMode = Windowed; }
