#include "lumiro-web/ChildProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char **environ;

namespace {

// Descriptors a child may have inherited from us that it must not keep (the listening socket).
constexpr int highestClosedFd = 1024;

// Calls handle for each whole line read from fd until it ends; a last line without its line
// end counts too. A line longer than maxLine is handed over in pieces of maxLine, so a child
// that never ends a line cannot make us hold it all. Closes fd.
void forEachLine(int fd, std::size_t maxLine, const std::function<void(const std::string &)> &handle) {
    std::string pending;
    char chunk[4096];
    while (true) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(chunk, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
            for (; end - start > maxLine; start += maxLine) handle(pending.substr(start, maxLine));
            handle(pending.substr(start, end - start));
        }
        for (; pending.size() - start > maxLine; start += maxLine) handle(pending.substr(start, maxLine));
        pending.erase(0, start);
    }
    if (!pending.empty()) handle(pending);
    ::close(fd);
}

// Forks on one thread that lives as long as the process. A child asks the kernel to end it
// when the thread that forked it ends (PR_SET_PDEATHSIG), and the threads that start children
// (a request's worker) come and go; this one goes only with the server.
class Forker {
public:
    // Runs inChild in the child, which must exec or _exit; the child's pid, or -1 with errno.
    static pid_t fork(const std::function<void()> &inChild) {
        // Made once and never destroyed: its thread must outlive every child.
        static Forker *const forker = new Forker;
        return forker->run(inChild);
    }

private:
    Forker() {
        std::thread([this] { serve(); }).detach();
    }

    pid_t run(const std::function<void()> &inChild) {
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [this] { return job == nullptr && !answered; });
        job = &inChild;
        ready.notify_all();
        ready.wait(lock, [this] { return job == nullptr && answered; });
        answered = false;
        errno = error;
        const pid_t pid = forked;
        ready.notify_all();
        return pid;
    }

    void serve() {
        std::unique_lock<std::mutex> lock(mutex);
        while (true) {
            ready.wait(lock, [this] { return job != nullptr && !answered; });
            forked = ::fork();
            if (forked == 0) (*job)();
            error = errno;
            job = nullptr;
            answered = true;
            ready.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable ready;
    const std::function<void()> *job = nullptr;
    bool answered = false;
    pid_t forked = -1;
    int error = 0;
};

}  // namespace

ChildProgram::ChildProgram(std::string program, std::vector<std::string> args, std::string workDir,
                           LineHandler onLine, EndHandler onEnd)
    : program(std::move(program)),
      workDir(std::move(workDir)),
      args(std::move(args)),
      onLine(std::move(onLine)),
      onEnd(std::move(onEnd)) {
    const std::size_t slash = this->program.rfind('/');
    shortName = slash == std::string::npos ? this->program : this->program.substr(slash + 1);
}

ChildProgram::~ChildProgram() {
    stop();
}

bool ChildProgram::start(std::string &problem) {
    stop();
    if (::access(program.c_str(), X_OK) != 0) {
        problem = "cannot run " + program + ": " + std::strerror(errno);
        return false;
    }
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        problem = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        problem = std::string("pipe: ") + std::strerror(errno);
        ::close(out[0]);
        ::close(out[1]);
        return false;
    }
    // Everything the child needs is made before fork: after it only async-signal-safe calls.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // The child starts with no signal blocked, whatever the thread that starts it blocks (the
    // server's threads hold back SIGINT and SIGTERM for the one that stops it).
    sigset_t noSignals;
    sigemptyset(&noSignals);
    static constexpr char cdFailed[] = "lumiro-web: cannot enter the working folder\n";
    static constexpr char execFailed[] = "lumiro-web: cannot run the program\n";
    const pid_t parent = ::getpid();

    const pid_t child = Forker::fork([&] {
        // The child ends with us, however we end (a crash included); a parent already gone
        // before the request was made ends it at once.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) ::dup2(devNull, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        for (int fd = 3; fd < highestClosedFd; ++fd) ::close(fd);
        ::signal(SIGPIPE, SIG_DFL);
        ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
        if (::chdir(workDir.c_str()) != 0) {
            (void)!::write(2, cdFailed, sizeof cdFailed - 1);
            ::_exit(127);
        }
        ::execve(program.c_str(), argv.data(), environ);
        (void)!::write(2, execFailed, sizeof execFailed - 1);
        ::_exit(127);
    });
    if (child < 0) {
        problem = std::string("fork: ") + std::strerror(errno);
        for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
        return false;
    }
    ::close(out[1]);
    ::close(err[1]);
    {
        std::lock_guard<std::mutex> lock(mutex);
        pid = child;
        ended = false;
        stopping = false;
        status = 0;
        errorLines.clear();
    }
    outReader = std::thread(&ChildProgram::readOutput, this, out[0]);
    errReader = std::thread(&ChildProgram::readErrors, this, err[0]);
    reaper = std::thread(&ChildProgram::reap, this);
    return true;
}

void ChildProgram::readOutput(int fd) {
    forEachLine(fd, maxLine, onLine);
}

void ChildProgram::readErrors(int fd) {
    forEachLine(fd, maxErrorLine, [this](const std::string &line) {
        // Our standard error shows what the child said, under its name.
        std::string copy = shortName + ": " + line + "\n";
        (void)!::write(2, copy.data(), copy.size());
        std::lock_guard<std::mutex> lock(mutex);
        errorLines.push_back(line);
        if (errorLines.size() > keptErrorLines) errorLines.pop_front();
    });
}

void ChildProgram::reap() {
    // Waits without reaping, so a stop() racing with the end never signals a reused pid.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    // The end is told once the output is all read, so the last lines come before it.
    outReader.join();
    errReader.join();
    bool tell = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        int st = 0;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        status = st;
        ended = true;
        tell = !stopping;
    }
    endedChanged.notify_all();
    if (tell && onEnd) onEnd();
}

void ChildProgram::stop(std::chrono::milliseconds grace) {
    std::unique_lock<std::mutex> lock(mutex);
    if (reaper.joinable()) {
        stopping = true;
        if (!ended) ::kill(pid, SIGTERM);
        if (!endedChanged.wait_for(lock, grace, [this] { return ended; })) {
            ::kill(pid, SIGKILL);
            endedChanged.wait(lock, [this] { return ended; });
        }
        lock.unlock();
        reaper.join();
    }
}

bool ChildProgram::running() const {
    std::lock_guard<std::mutex> lock(mutex);
    return !ended;
}

bool ChildProgram::endedWell() const {
    std::lock_guard<std::mutex> lock(mutex);
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ChildProgram::endingText() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::string text = shortName + " ended";
    if (WIFEXITED(status)) {
        text += " with exit status " + std::to_string(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        text += " by signal " + std::to_string(WTERMSIG(status));
    }
    for (const auto &line : errorLines) text += "\n" + line;
    return text;
}
