/*
 * Starts a program with fork() and execve() and sends its output to files, which can be read while
 * it runs and cannot fill up and block it as a pipe could. The output methods read those files
 * afresh on each call. The methods that wait or signal share `pid`, `status` and `reaped`: once
 * waitpid() has collected the child, `reaped` stops any further signal, since the system may give
 * the number to another process. The free functions at the end are small file and text helpers for
 * the tests.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

// The process id keeps names apart between test programs sharing a folder, the counter between
// calls in one program: the first child gets numbers 1 and 2.
std::string freshPath(const std::string &dir, const char *what) {
    static int counter = 0;
    return dir + "/." + what + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".log";
}

}  // namespace

ChildProcess::ChildProcess(const std::string &program, const std::string &workDir,
                           const std::map<std::string, std::string> &env,
                           const std::vector<std::string> &args)
    : outPath(freshPath(workDir, "stdout")), errPath(freshPath(workDir, "stderr")) {
    // Everything the child needs is prepared before fork(): after it only
    // async-signal-safe calls are made.
    std::vector<std::string> envStrings;
    for (char **e = environ; *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        // An inherited variable that `env` also sets is dropped, so the child does not see the
        // name twice.
        if (eq != std::string::npos && env.count(entry.substr(0, eq))) continue;
        envStrings.push_back(entry);
    }
    for (const auto &[key, value] : env) envStrings.push_back(key + "=" + value);
    std::vector<char *> envp;
    // These pointers lead into the strings themselves, so `envStrings` must not change from here
    // until execve(). The same holds for `argStrings` below.
    for (auto &s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStrings{program};
    const std::string emulator = LUMIRO_TEST_EMULATOR;
    // Only programs under our own build folder go through the emulator, which then becomes
    // argv[0]; any other program is started directly.
    if (!emulator.empty() && program.rfind(LUMIRO_BIN_DIR, 0) == 0) argStrings.insert(argStrings.begin(), emulator);
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    // O_CLOEXEC closes these descriptors at execve(), while the dup2() copies on 0, 1 and 2 do not
    // inherit the flag and stay open.
    int outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int inFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (outFd < 0 || errFd < 0 || inFd < 0) throw std::runtime_error("cannot open capture files in " + workDir);

    pid = fork();
    if (pid == 0) {
        // _exit() leaves the stdio buffers copied from the parent unflushed, so no test output
        // appears twice. waitExit() reports this failure as 127.
        if (chdir(workDir.c_str()) != 0) _exit(127);
        dup2(inFd, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        // Start the child with no signal blocked or ignored, whatever the test runner set.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // The `::` is needed because the member signal() hides the library function. SIGKILL and
        // SIGSTOP refuse the call, which does no harm.
        for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(outFd);
    close(errFd);
    close(inFd);
    if (pid < 0) throw std::runtime_error("fork failed");
}

ChildProcess::~ChildProcess() {
    // The child is ended and collected before its files are removed.
    kill();
    unlink(outPath.c_str());
    unlink(errPath.c_str());
}

std::string ChildProcess::out() const { return readFile(outPath); }
std::string ChildProcess::err() const { return readFile(errPath); }
std::vector<std::string> ChildProcess::outLines() const { return splitLines(out()); }

bool ChildProcess::waitForOutput(const std::function<bool(const std::string &)> &pred,
                                 std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Tested before the deadline, so even a zero time-out looks at the output once.
        if (pred(out())) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool ChildProcess::running() {
    if (reaped) return false;
    // With WNOHANG the call returns 0 while the child lives. The status can be collected only
    // once, so it is kept for waitExit().
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) reaped = true;
    return !reaped;
}

int ChildProcess::waitExit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::signal(int sig) {
    if (!reaped && pid > 0) ::kill(pid, sig);
}

void ChildProcess::kill() {
    // A pid of -1 must not reach ::kill(), where it would mean every process we may signal.
    if (reaped || pid <= 0) return;
    ::kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    reaped = true;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> splitLines(const std::string &text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    // "a\n\nb" gives "a", "" and "b"; "a\n" gives just "a", with no empty line after it.
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool fileExists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

void writeFile(const std::string &path, const std::string &text) {
    // The temporary stream closes at the end of the statement, so the text is in the file on
    // return.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void appendFile(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}
