// Reading members of the data archive.
#pragma once
#include <cstdint>

enum ArchiveKind { ArchiveScene = 0, ArchiveImage = 1 };

struct ArchiveMember {
    uint8_t* data;              // owned by the caller; release with FreeArchiveMember
    uint32_t size;
};
struct ArchiveSettings { char archivePath[256]; };   // "demo.zip"
extern ArchiveSettings archiveSettings;

// 1 and the member on success; otherwise 0 (any archive failure) or -104 (no memory).
int ReadArchiveMember(char* path, ArchiveKind kind, ArchiveMember* member);
void FreeArchiveMember(ArchiveMember* member);
void NormaliseArchivePath(char* path);
