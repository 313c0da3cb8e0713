// The progress and error log.
#pragma once
#include <cstddef>

void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int ShowError(const char* text, const char* caption);
