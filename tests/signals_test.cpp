// Signals that end a run: SIGINT, SIGTERM and SIGHUP are caught from the
// first line of main on, each ends the run as Ctrl+C does (code 130 and one
// line), never by the signal's default action; a SIGHUP ignored by whoever
// started the program (nohup) stays ignored.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/program_fixture.h"

namespace {

struct Outcome {
    bool exited = false;
    int code = -1;              // the exit code, or the signal that ended it
    std::string err;
};

// Runs the program (an empty data directory: a short show of black frames)
// and sends signal: at once, held back by the mask it inherits until its
// handlers are in place, when waitFor is null; else once the log holds
// waitFor. ignored: the program starts with the signal ignored. twice: the
// signal and SIGTERM at once once the log holds waitFor.
Outcome RunAndSignal(const std::string& dir, std::vector<std::string> arguments, int signal, const char* waitFor,
                     bool ignored = false, bool twice = false)
{
    const std::string log = dir + "/run.log", err = dir + "/err.txt";
    std::remove(log.c_str());
    sigset_t held, before;
    sigemptyset(&held);
    sigaddset(&held, signal);
    if (!waitFor)
        sigprocmask(SIG_BLOCK, &held, &before);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0 || !freopen("/dev/null", "w", stdout) || !freopen(err.c_str(), "w", stderr))
            _exit(126);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        for (int s : { SIGINT, SIGTERM, SIGHUP })
            ::signal(s, SIG_DFL);
        if (ignored)
            ::signal(signal, SIG_IGN);
        const std::string binary = BuiltProgram();
        arguments.insert(arguments.begin(), { binary, "--data", dir, "--quiet", "--log", log });
        std::vector<char*> argv;
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    Outcome outcome;
    if (pid < 0)
        return outcome;
    int status = 0;
    pid_t ended = 0;
    if (!waitFor) {
        kill(pid, signal);
        sigprocmask(SIG_SETMASK, &before, nullptr);
    } else {
        // Waits on the log, not on the clock.
        while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && ReadText(log).find(waitFor) == std::string::npos)
            usleep(10000);
        if (!ended && twice)
            SignalAllAtOnce(pid, { signal, SIGTERM });
        else if (!ended)
            kill(pid, signal);
    }
    // A guard against a hang only: a run that missed its signal loops for ever.
    for (int i = 0; !ended && i < 12000; i++) {
        ended = waitpid(pid, &status, WNOHANG);
        if (!ended)
            usleep(10000);
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the run did not end";
    }
    outcome.exited = WIFEXITED(status);
    outcome.code = outcome.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    outcome.err = ReadText(err);
    return outcome;
}

class Signals : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qb_signals_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string dir;
};

TEST_F(Signals, EachEndsTheRunWithCode130AndItsLine)
{
    struct Case {
        int signal;
        const char* waitFor;        // null: at start-up
    };
    const Case cases[] = {
        { SIGTERM, nullptr },
        { SIGHUP, nullptr },
        { SIGINT, nullptr },
        { SIGHUP, "Cannot open ZIP file" },
        { SIGTERM, "Cannot open ZIP file" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.waitFor ? " while loading" : " at start-up"));
        // --loop: the show never ends by itself.
        const Outcome o = RunAndSignal(dir, { "--headless", "--loop" }, c.signal, c.waitFor);
        EXPECT_TRUE(o.exited) << "ended by signal " << o.code;
        EXPECT_EQ(130, o.code);
        EXPECT_EQ("quellbrook: interrupted\n", o.err);
    }
}

// Without a file to finish, a second signal ends the run at once, with the
// code and a line of its own.
TEST_F(Signals, SecondSignalStopsAtOnce)
{
    const Outcome o = RunAndSignal(dir, { "--headless", "--loop" }, SIGINT, "Cannot open ZIP file", false, true);
    EXPECT_TRUE(o.exited) << "ended by signal " << o.code;
    EXPECT_EQ(130, o.code);
    EXPECT_EQ("quellbrook: interrupted again; stopped at once\n", o.err);
}

TEST_F(Signals, AnIgnoredHangUpStaysIgnored)
{
    const Outcome o = RunAndSignal(dir, { "--headless", "--loop", "--rounds", "2" }, SIGHUP, "Cannot open ZIP file", true);
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(0, o.code) << o.err;
    EXPECT_EQ("", o.err);
}

}  // namespace
