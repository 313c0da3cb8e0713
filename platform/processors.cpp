// The processors this process may use: its CPU affinity and its control
// group's CPU quota.
#include "platform/processors.h"

#if defined(__linux__)
#include <sched.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A positive decimal number and where it ends; -1 when there is none or it does not fit.
long long ReadCount(const char* text, const char** end)
{
    if (*text < '0' || *text > '9') return -1;
    errno = 0;
    char* stop = nullptr;
    const long long n = strtoll(text, &stop, 10);
    *end = stop;
    return errno == ERANGE ? -1 : n;
}

std::string ReadSmallFile(const std::string& path)
{
    std::string text;
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return text;
    char buffer[4096];
    const size_t got = fread(buffer, 1, sizeof buffer - 1, f);
    fclose(f);
    text.assign(buffer, got);
    return text;
}

int AffinityProcessors()
{
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 && online < INT_MAX ? (int)online : 1;
}

}  // namespace

int PlatformQuotaProcessors(const char* cpuMax)
{
    const char* p = cpuMax;
    if (strncmp(p, "max", 3) == 0) return 0;
    const long long quota = ReadCount(p, &p);
    if (quota <= 0 || *p++ != ' ') return 0;
    const long long period = ReadCount(p, &p);
    if (period <= 0) return 0;
    while (*p == '\n' || *p == ' ') p++;
    if (*p) return 0;
    const long long processors = quota / period + (quota % period != 0);
    return (int)(processors < 4096 ? processors : 4096);
}

int PlatformCgroupProcessors(const char* root, const char* selfCgroup)
{
    // The cgroup v2 line reads "0::/path".
    const char* line = selfCgroup;
    while (line && strncmp(line, "0::", 3) != 0) {
        line = strchr(line, '\n');
        if (line) line++;
    }
    if (!line) return 0;
    std::string path(line + 3, strcspn(line + 3, "\n"));
    // A group outside this process's view of the tree cannot be read from here.
    if (path.empty() || path[0] != '/' || path.find("/..") != std::string::npos) return 0;
    int tightest = 0;
    for (;;) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        const std::string file = std::string(root) + (path == "/" ? "" : path) + "/cpu.max";
        const int processors = PlatformQuotaProcessors(ReadSmallFile(file).c_str());
        if (processors > 0 && (tightest == 0 || processors < tightest)) tightest = processors;
        if (path == "/") return tightest;
        path.erase(path.rfind('/') + 1);
    }
}

int PlatformUsableProcessors()
{
    static const int usable = [] {
        const int affinity = AffinityProcessors();
        // Under a hybrid hierarchy the v2 tree is mounted beside the v1 controllers.
        const char* root = access("/sys/fs/cgroup/cgroup.controllers", F_OK) == 0 ? "/sys/fs/cgroup"
                                                                                     : "/sys/fs/cgroup/unified";
        const int quota = PlatformCgroupProcessors(root, ReadSmallFile("/proc/self/cgroup").c_str());
        return quota > 0 && quota < affinity ? quota : affinity;
    }();
    return usable;
}
