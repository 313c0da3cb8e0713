// A directory on a small file system that is full, or nearly: a tmpfs in a
// mount namespace of the test's own, so that nothing outlives the test
// process (needs root, as in CI). Where it cannot be mounted, tests fall
// back to links to /dev/full, which fail every write but hold no files.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

// 1 when dir (an empty directory) is now a tmpfs of `size` bytes holding one
// file "filler" that leaves `room` bytes free.
inline int MountSmallFileSystem(const std::string& dir, size_t size, size_t room)
{
    static int privateMounts = -1;
    if (privateMounts < 0)
        privateMounts = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    const std::string options = "size=" + std::to_string(size);
    if (!privateMounts || mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return 0;
    const int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return 0;
    std::vector<char> block(4096, 'x');
    size_t written = 0;
    while (room == 0 || written + block.size() <= size - room) {
        const ssize_t n = write(fd, block.data(), block.size());
        if (n <= 0)
            break;
        written += (size_t)n;
    }
    close(fd);
    return 1;
}

inline void UnmountSmallFileSystem(const std::string& dir) { umount2(dir.c_str(), MNT_DETACH); }

// The names in a directory, sorted, without "." and "..".
inline std::vector<std::string> DirectoryEntries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}
