#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

// A program of ours run as a child process in a given folder, with extra
// environment, its standard output and standard error captured to files.
// The child is killed (SIGKILL) when the object goes away. In a cross build our programs
// are started through the emulator the tests run under.
class ChildProcess {
public:
    ChildProcess(const std::string &program, const std::string &workDir,
                 const std::map<std::string, std::string> &env = {},
                 const std::vector<std::string> &args = {});
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    ~ChildProcess();

    // Everything the child has written so far.
    std::string out() const;
    std::string err() const;
    std::vector<std::string> outLines() const;

    // Polls every 20 ms until pred(out()) holds or the time runs out; returns pred's last value.
    bool waitForOutput(const std::function<bool(const std::string &)> &pred,
                       std::chrono::milliseconds timeout);

    // Waits for the child to end by itself; returns its exit status, or -1 on a time-out
    // (or when it was ended by a signal).
    int waitExit(std::chrono::milliseconds timeout);

    bool running();
    pid_t id() const { return pid; }
    void signal(int sig);
    void kill();

private:
    pid_t pid = -1;
    bool reaped = false;
    int status = 0;
    std::string outPath, errPath;
};

// Reads a whole file; empty when it does not exist.
std::string readFile(const std::string &path);
// Splits text into lines without their line ends (a last line without one counts too).
std::vector<std::string> splitLines(const std::string &text);
bool fileExists(const std::string &path);
void writeFile(const std::string &path, const std::string &text);
void appendFile(const std::string &path, const std::string &text);
