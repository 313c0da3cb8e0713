// Reads members from arbitrary archive bytes held in memory.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "core/log.h"
#include "resources/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    logState.mirrorToStderr = 0;
    InitLog();
    const char* names[] = {"data\\01.scn", "maps\\a.jpg", "data\\empty.scn"};
    for (const char* name : names) {
        char path[256];
        strcpy(path, name);
        ArchiveMember member = {};
        if (ReadArchiveMemberFromMemory(data, size, path, name[0] == 'm' ? ArchiveImage : ArchiveScene, &member,
                                        name) == 1) {
            // Touch every byte the member claims to have.
            volatile uint8_t sum = 0;
            for (uint32_t i = 0; i < member.size; i++) sum = sum + member.data[i];
            FreeArchiveMember(&member);
        }
    }
    return 0;
}
