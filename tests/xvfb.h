// Starts a private Xvfb server for a test; tests skip when Xvfb is absent.
#pragma once
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Holds one started server. A pid of -1 means none is running, which lets StopXvfb do nothing when
// called after a failed start or a second time.
struct XvfbServer {
    pid_t pid = -1;
    std::string display;        // ":N"
};

inline const char* XvfbPath()
{
    for (const char* path : { "/usr/bin/Xvfb", "/usr/local/bin/Xvfb" })
        if (access(path, X_OK) == 0)
            return path;
    return nullptr;
}

// 1 when the server is up; it picks a free display number itself (-displayfd).
inline int StartXvfb(XvfbServer* server, const char* screen = "1024x768x24")
{
    const char* path = XvfbPath();
    int fds[2];
    if (!path || pipe(fds) != 0)
        return 0;
    // The child points its standard streams at /dev/null so the server's messages stay out of the
    // test output. If execl returns, _exit(127) ends the child without running the parent's atexit
    // handlers.
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        const std::string fd = std::to_string(fds[1]);
        execl(path, "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", (char*)nullptr);
        _exit(127);
    }
    // The parent closes its copy of the write end, so that a read returns end of file once the
    // child has gone.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return 0;
    }
    std::string number;
    pollfd waitFor{ fds[0], POLLIN, 0 };
    char c;
    // Reads the display number one byte at a time until the newline that Xvfb writes to the
    // -displayfd pipe. Each byte waits at most 10 seconds, and end of file or a timeout ends the
    // loop early.
    while (poll(&waitFor, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    // No number means the server never reported ready, so the child is killed and reaped rather
    // than left behind.
    if (number.empty()) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return 0;
    }
    server->pid = pid;
    server->display = ":" + number;
    return 1;
}

inline void StopXvfb(XvfbServer* server)
{
    if (server->pid > 0) {
        kill(server->pid, SIGTERM);
        waitpid(server->pid, nullptr, 0);
    }
    server->pid = -1;
}
