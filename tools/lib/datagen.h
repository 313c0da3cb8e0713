// The whole generated content: demo.zip (scenes and pictures) and the music.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/lib/pictures.h"

struct DataOptions {
    bool quick = false;         // a few seconds of each piece of music instead of the full length
    bool looseFiles = false;    // also write every member under OUTDIR/members (for looking at them)
    bool music = true;
    // Told before each step (step counts from 1 to steps) with what it makes.
    std::function<void(int step, int steps, const std::string& what)> progress;
};

// Every archive member in a fixed order: scenes first, then the pictures.
std::vector<NamedFile> MakeArchiveMembers();
// A zip archive of the members with fixed dates and no extra fields: same members, same bytes.
bool WriteZip(const std::string& path, const std::vector<NamedFile>& members, std::string* error);
// Writes OUTDIR/demo.zip, intro.mp3, main.mp3 and end.mp3.
bool GenerateData(const std::string& outDir, const DataOptions& options, std::string* error);
