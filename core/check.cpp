#include "core/check.h"

#include <cstdio>
#include <cstdlib>

#include "core/log.h"

void CheckFailed(const char* what, const char* file, int line)
{
    char text[512];
    snprintf(text, sizeof text, "quellbrook: %s (%s:%d); the show cannot go on\n", what, file, line);
    LogProblem("%s", text);
    // The log's copy on standard error may be off (--quiet).
    if (!logState.mirrorToStderr) fputs(text, stderr);
    fflush(nullptr);
    abort();
}
