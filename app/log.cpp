// Placeholder bodies; replaced by the real implementation.
#include "app/log.h"


void LogPrintf(const char*, ...) { }
int ShowError(const char*, const char*) { return {}; }
