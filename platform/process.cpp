// What the process holds: resident memory and open file descriptors, for the
// soak's report after each run.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>

#include "platform/platform.h"

long long PlatformResidentBytes()
{
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f)
        return -1;
    long long size = 0, resident = -1;
    if (fscanf(f, "%lld %lld", &size, &resident) != 2)
        resident = -1;
    fclose(f);
    return resident < 0 ? -1 : resident * (long long)sysconf(_SC_PAGESIZE);
}

int PlatformOpenFiles()
{
    DIR* d = opendir("/proc/self/fd");
    if (!d)
        return -1;
    int count = 0;
    while (const dirent* entry = readdir(d))
        if (entry->d_name[0] != '.')
            count++;
    closedir(d);
    return count - 1;   // not the directory being read
}
