// Placeholder bodies; replaced by the real implementation.
#include "resources/archive.h"

ArchiveSettings archiveSettings = {"demo.zip"};

int ReadArchiveMember(char*, ArchiveKind, ArchiveMember*) { return {}; }
void FreeArchiveMember(ArchiveMember*) { }
void NormaliseArchivePath(char*) { }
