// For the tests that run the built programs as a user does: where they are,
// and reading back what they leave in files.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>

// The build directory (QB_BINARY_DIR in the environment wins, for runs elsewhere).
inline std::string BinaryDir()
{
    const char* dir = getenv("QB_BINARY_DIR");
    return dir && *dir ? dir : QB_BINARY_DIR;
}

inline std::string BuiltProgram(const char* name = "quellbrook") { return BinaryDir() + "/" + name; }

// A whole file; empty when it cannot be read.
inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a shell command prints on standard output.
inline std::string CommandOutput(const std::string& command)
{
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    pclose(pipe);
    return text;
}

// Joins pieces (building them with + trips a false GCC 12 warning at -O3).
inline std::string Join(std::initializer_list<std::string> pieces)
{
    std::string all;
    for (const std::string& piece : pieces)
        all += piece;
    return all;
}

// A file that is there and not empty.
inline bool NonEmptyFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// Sends the signals to a running program while it is stopped: all of them are
// pending when it goes on, however fast it would have ended between two.
inline void SignalAllAtOnce(pid_t pid, std::initializer_list<int> signals)
{
    kill(pid, SIGSTOP);
    int status = 0;
    waitpid(pid, &status, WUNTRACED);
    for (int s : signals)
        kill(pid, s);
    kill(pid, SIGCONT);
}
