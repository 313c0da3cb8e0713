// Output files that appear under their name only when they are complete:
// written under a temporary name in the same directory and renamed into
// place at the end, or removed when writing failed. So a full disk leaves
// no empty or cut-off file behind. A name that is a device or a pipe
// (/dev/full, /dev/stdout) is written in place: there is nothing to rename.
#pragma once
#include <cstdio>

struct OutputFile {
    char target[4096];          // where the file goes (a link to a file: that file)
    char temporary[4096];       // where it is written; "" when written in place
    int slot;                   // its entry for a hurried exit; -1 none
};

// Creates the temporary file and returns the path to write at (the
// temporary, or path itself when written in place); null with errno set when
// nothing can be created. keepOnAbort: a hurried exit keeps what was written
// and names it, rather than removing it.
const char* OutputFileBegin(OutputFile* f, const char* path, int keepOnAbort = 0);
// When ok: renames the temporary into place;
// otherwise, or when that fails, removes the temporary. 1 when the file is in
// place. A file written in place is left as it is.
int OutputFileEnd(OutputFile* f, int ok);

// The same for a stdio stream ("wb").
FILE* OutputFileOpen(OutputFile* f, const char* path);
// Flushes and closes file, then ends f; 1 when every byte reached its place.
// written: 0 when the caller already knows the file is incomplete.
int OutputFileClose(OutputFile* f, FILE* file, int written = 1);

// Removes a file written in place at path (a log written as it grows) when
// it is a plain file: never a device, a pipe or a link.
void OutputFileRemoveInPlace(const char* path);

// For a signal handler that ends the program at once (async-signal-safe):
// removes the temporaries of files not yet finished, except those begun with
// keepOnAbort, which it names at the end of line (size bytes in all) as
// "; 'target' is incomplete, kept as 'temporary'".
void OutputFileAbandonAll(char* line, size_t size);
