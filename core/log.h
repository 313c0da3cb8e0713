// The progress and error log.
#pragma once
#include <cstddef>
#include <cstdio>

constexpr size_t logTextSize = 132768;     // the log text, terminating zero included
constexpr size_t logMessageSize = 4096;    // one formatted message, terminating zero included

struct LogState {
    char* logText;              // every message, "\n" stored as "\r\n"
    size_t logLength;           // characters in logText
    int mirrorToStderr;         // 0: nothing of the log on standard error (--quiet)
    FILE* logFile;              // --log FILE: the same, to a file
    int logFileFailed;          // a write to logFile failed (told once, at the end)
    int verbose;                // standard error gets every message, not only the problems
    char openLine[256];         // the log's unfinished last line, given with a problem that ends it
    size_t openLength;
};
extern LogState logState;

// Allocates the log text and empties it (done first thing at start-up).
void InitLog();
// Appends one message. A message is cut at 4095 characters; once the text is
// full, further characters are dropped from it (the mirrors still get them).
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same for a warning or an error: also on standard error without --verbose.
void LogProblem(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Appends already formatted text with the line-end rule, within the limit.
void AppendLogText(const char* text);
int ShowError(const char* text, const char* caption);
