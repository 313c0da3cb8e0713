// The progress and error log: one growing text with Windows line ends,
// mirrored to standard error and an optional file as each message arrives.
#include "core/log.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#if !QB_NO_THREADS
#include <mutex>
#endif

#include "platform/platform.h"

LogState logState = { nullptr, 0, 1, nullptr, 0, 0, {}, 0 };

void InitLog()
{
    if (!logState.logText) {
        logState.logText = (char*)malloc(logTextSize);
        if (!logState.logText)
            return;         // the log then only mirrors
    }
    logState.logText[0] = 0;
    logState.logLength = 0;
    logState.openLength = 0;
}

namespace {

void AppendChars(const char* chars, size_t count)
{
    char* text = logState.logText;
    if (!text)
        return;
    const size_t room = logTextSize - 1 - logState.logLength;
    if (count > room)
        count = room;
    memcpy(text + logState.logLength, chars, count);
    logState.logLength += count;
    text[logState.logLength] = 0;
}

}  // namespace

void AppendLogText(const char* message)
{
    const char* start = message;
    for (const char* p = message; *p; p++) {
        if (*p == '\n') {
            AppendChars(start, (size_t)(p - start));
            // A line end goes in whole or not at all.
            if (logState.logText && logState.logLength + 2 <= logTextSize - 1)
                AppendChars("\r\n", 2);
            start = p + 1;
        }
    }
    AppendChars(start, strlen(start));
}

namespace {

// Keeps the text after the last line end, so that a problem that continues
// a line ("Loading JPG: <x> 12Kb..." then "Can't read jpeg file") is told whole.
void TrackOpenLine(const char* message)
{
    const char* lastEnd = strrchr(message, '\n');
    if (lastEnd) {
        logState.openLength = 0;
        message = lastEnd + 1;
    }
    const size_t length = strlen(message);
    const size_t room = sizeof logState.openLine - 1 - logState.openLength;
    const size_t count = length < room ? length : room;
    memcpy(logState.openLine + logState.openLength, message, count);
    logState.openLength += count;
    logState.openLine[logState.openLength] = 0;
}

void Log(int problem, const char* format, va_list arguments)
{
    char message[logMessageSize];
    const int length = vsnprintf(message, sizeof message, format, arguments);
    if (length <= 0)
        return;
    // A helper thread may log while the main thread does.
#if !QB_NO_THREADS
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
#endif
    AppendLogText(message);
    if (logState.mirrorToStderr && (problem || logState.verbose)) {
        if (!logState.verbose && logState.openLength && message[0] != '\n')
            fputs(logState.openLine, stderr);
        fputs(message, stderr);
        fflush(stderr);
    }
    TrackOpenLine(message);
    if (logState.logFile && (fputs(message, logState.logFile) < 0 || fflush(logState.logFile) != 0))
        logState.logFileFailed = 1;
}

}  // namespace

void LogPrintf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    Log(0, format, arguments);
    va_end(arguments);
}

void LogProblem(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    Log(1, format, arguments);
    va_end(arguments);
}

int ShowError(const char* text, const char* caption)
{
    if (logState.logFile) {
        if (fprintf(logState.logFile, "%s: %s\n", caption, text) < 0 || fflush(logState.logFile) != 0)
            logState.logFileFailed = 1;
    }
    return PlatformMessageBox(text, caption, BoxError);
}
