// Reading members of the data archive.
#pragma once
#include <cstddef>
#include <cstdint>

enum ArchiveKind { ArchiveScene = 0, ArchiveImage = 1 };

struct ArchiveMember {
    uint8_t* data;              // owned by the caller; release with FreeArchiveMember
    uint32_t size;
};
struct ArchiveSettings { char archivePath[256]; };   // "demo.zip"
extern ArchiveSettings archiveSettings;

// A member whose directory entry states more than this is refused.
constexpr uint32_t maxArchiveMemberSize = 256u << 20;

// Reads one member whole. path ("data\01.scn") is normalised in place.
// displayName is the name shown in an image's progress line (the path when
// null). 1 and the member on success; otherwise 0 (any archive failure, also
// a member that reads short or states an absurd size) or -104 (no memory).
int ReadArchiveMember(char* path, ArchiveKind kind, ArchiveMember* member, const char* displayName = nullptr);
// The same from an archive held in memory (tests and fuzzing).
int ReadArchiveMemberFromMemory(const uint8_t* archive, size_t archiveSize, char* path, ArchiveKind kind,
                                ArchiveMember* member, const char* displayName = nullptr);
void FreeArchiveMember(ArchiveMember* member);
// A missing archive is logged at the first read that fails on it; the reads
// after it only count. This says how many failed in all (when more than one)
// and starts counting afresh.
void LogArchiveOpenFailures();
// Whether the archive holds the member ("maps\\credits\\sw.jpg"), without a
// word in the log: for optional members whose absence is no fault.
bool ArchiveHasMember(const char* path);
// Every "\" becomes "/"; a leading "\" becomes a blank.
void NormaliseArchivePath(char* path);
