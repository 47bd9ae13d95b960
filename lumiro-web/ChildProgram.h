#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One of our programs run as a child in a working folder, with our environment (so
// LUMIRO_SIM passes through). Its standard output is handed over line by line; the last lines
// of its standard error are kept, to say why it ended, and copied to our standard error.
// Pinned: its threads hold its address. Stopped (SIGTERM, then SIGKILL) when it goes away,
// and sent SIGTERM by the kernel when this process ends in any way.
class ChildProgram {
public:
    using LineHandler = std::function<void(const std::string &line)>;
    using EndHandler = std::function<void()>;

    static constexpr std::size_t keptErrorLines = 8;
    // Far above any line of our programs: longer ones are handed over in pieces.
    static constexpr std::size_t maxLine = 4096;
    static constexpr std::size_t maxErrorLine = 512;

    // onLine runs on the child's reader thread for every line of standard output; onEnd once
    // the child has ended and its output is read, unless stop() ended it.
    ChildProgram(std::string program, std::vector<std::string> args, std::string workDir, LineHandler onLine,
                 EndHandler onEnd);
    ChildProgram(const ChildProgram &) = delete;
    ChildProgram &operator=(const ChildProgram &) = delete;
    ~ChildProgram();

    // Starts the child; false with the reason when it cannot be started.
    bool start(std::string &problem);
    // Asks the child to end (SIGTERM), kills it after a grace time, and waits for it.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

    bool running() const;
    // How the child ended ("exit status 1", "signal 9") with its last standard-error lines.
    std::string endingText() const;
    // True when the child ended by itself with exit status 0: a run that did what it was asked.
    bool endedWell() const;
    const std::string &name() const { return shortName; }

private:
    void readOutput(int fd);
    void readErrors(int fd);
    void reap();

    std::string program, workDir, shortName;
    std::vector<std::string> args;
    LineHandler onLine;
    EndHandler onEnd;

    mutable std::mutex mutex;
    std::condition_variable endedChanged;
    pid_t pid = -1;
    bool ended = true;
    bool stopping = false;
    int status = 0;
    std::deque<std::string> errorLines;
    std::thread outReader, errReader, reaper;
};
