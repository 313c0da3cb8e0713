// Every allocation made on the main thread while a small show loads is made to
// fail in turn: the loading process forks at each allocation, and the child
// goes on with that allocation failed. Each child must either finish loading
// (a part left out, with its log line) or end with code 1 and the out of
// memory line; never by a signal, never with code 0 halfway.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/demo.h"
#include "core/frame.h"
#include "core/log.h"
#include "platform/audio.h"
#include "platform/platform.h"
#include "scene/scnwrite.h"
#include "tests/pipe_scn.h"
#include "tests/zip_fixture.h"
#include "video/display.h"

#if defined(__SANITIZE_ADDRESS__)
#define QB_NO_MALLOC_HOOK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QB_NO_MALLOC_HOOK 1
#endif
#endif

#ifndef QB_NO_MALLOC_HOOK
// The C library's own entry points, under the names it exports for hooks.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);

namespace {

// Nothing here may allocate: it runs inside malloc.
struct Injector {
    bool armed;             // in the loading process, before the child
    bool inHook;
    bool failedHere;        // in a child: its allocation was the failed one
    long made;              // allocations seen while armed
    long endedWithLine, wentOn, bad;
    pid_t mainThread;
    char outputPath[512];   // each child's standard output and error
    int report;             // file descriptor of the report
};
Injector inject;

void Report(const char* text)
{
    if (write(inject.report, text, strlen(text)) < 0) {
    }
}

bool OutputHasLine()
{
    static char text[1 << 16];
    const int fd = open(inject.outputPath, O_RDONLY);
    if (fd < 0) return false;
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    text[got > 0 ? got : 0] = 0;
    return strstr(text, "Not enough memory") != nullptr;
}

// True in the child, whose allocation then fails.
bool ForkAtThisAllocation()
{
    if (!inject.armed || inject.inHook || (pid_t)syscall(SYS_gettid) != inject.mainThread) return false;
    inject.inHook = true;
    const long k = ++inject.made;
    const pid_t child = fork();
    if (child == 0) {
        inject.armed = false;
        inject.inHook = false;
        inject.failedHere = true;
        const int fd = open(inject.outputPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
        return true;
    }
    int status = 0;
    char line[160];
    if (child < 0 || waitpid(child, &status, 0) != child) {
        snprintf(line, sizeof line, "allocation %ld: no child\n", k);
        Report(line);
        inject.bad++;
    } else if (WIFSIGNALED(status)) {
        snprintf(line, sizeof line, "allocation %ld failing ends by signal %d\n", k, WTERMSIG(status));
        Report(line);
        inject.bad++;
    } else if (WEXITSTATUS(status) == 3) {
        inject.wentOn++;
    } else if (WEXITSTATUS(status) == 1 && OutputHasLine()) {
        inject.endedWithLine++;
    } else {
        snprintf(line, sizeof line, "allocation %ld failing ends with code %d%s\n", k, WEXITSTATUS(status),
                 WEXITSTATUS(status) == 1 ? " without the out of memory line" : "");
        Report(line);
        inject.bad++;
    }
    inject.inHook = false;
    return false;
}

}  // namespace

extern "C" void* malloc(size_t n) { return ForkAtThisAllocation() ? nullptr : __libc_malloc(n); }
extern "C" void* calloc(size_t n, size_t size) { return ForkAtThisAllocation() ? nullptr : __libc_calloc(n, size); }
extern "C" void* realloc(void* p, size_t n) { return ForkAtThisAllocation() ? nullptr : __libc_realloc(p, n); }

namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace
#endif

namespace {

TEST(OutOfMemory, EveryAllocationOfLoadingFailsInTurn)
{
#ifdef QB_NO_MALLOC_HOOK
    GTEST_SKIP() << "the sanitizer owns malloc";
#else
    const std::string dir = TestPath("oom");
    ASSERT_EQ(0, system(("rm -rf " + dir + " && mkdir -p " + dir).c_str()));
    std::string error;
    const std::vector<uint8_t> scene = WriteSCN(PipelineTestScene(), &error);
    ASSERT_FALSE(scene.empty()) << error;
    ASSERT_TRUE(WriteZip(dir + "/demo.zip", { { "data/01.scn", scene }, { "data/zoomer.scn", scene } }));
    const std::string report = dir + "/report.txt";
    platformOptions.headless = 1;
    platformOptions.presetMode = Windowed;
    AudioDisableDevice(1);
    InitLog();
    logState.mirrorToStderr = 0;
    fflush(nullptr);
    const pid_t loader = fork();
    ASSERT_GE(loader, 0);
    if (loader == 0) {
        // The loading process: forks at each of its allocations. Standard
        // output stays buffered as the program has it when it goes to a pipe
        // or a file, so a line not flushed before the exit is missed.
        setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
        setenv("QB_NONINTERACTIVE", "1", 1);
        if (chdir(dir.c_str()) != 0) _exit(9);
        inject.report = open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        snprintf(inject.outputPath, sizeof inject.outputPath, "%s/child.txt", dir.c_str());
        inject.mainThread = getpid();
        InstallOutOfMemoryHandler();
        inject.armed = true;
        AppInit();
        if (inject.failedHere) _exit(3);
        inject.armed = false;
        char line[160];
        snprintf(line, sizeof line, "made %ld ended %ld went-on %ld bad %ld\n", inject.made,
                 inject.endedWithLine, inject.wentOn, inject.bad);
        Report(line);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(loader, waitpid(loader, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string text = ReadText(report);
    long made = 0, ended = 0, wentOn = 0, bad = -1;
    const size_t summary = text.rfind("made ");
    ASSERT_NE(std::string::npos, summary) << text;
    ASSERT_EQ(4, sscanf(text.c_str() + summary, "made %ld ended %ld went-on %ld bad %ld", &made, &ended, &wentOn, &bad));
    EXPECT_EQ(0, bad) << text;
    EXPECT_EQ(made, ended + wentOn + bad);
    // The small show reads a scene and sets up every part: hundreds of blocks,
    // some of them ones the show cannot go on without.
    EXPECT_GT(made, 100);
    EXPECT_GT(ended, 0);
    printf("%ld allocations while loading: %ld end with the line, %ld are survived\n", made, ended, wentOn);
    EXPECT_EQ(0, system(("rm -rf " + dir).c_str()));
#endif
}

}  // namespace
