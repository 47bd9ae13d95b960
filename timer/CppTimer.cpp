#include "timer/CppTimer.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>

#include "tickio/Diagnostic.h"

namespace {

// Live timers, for telling a genuine expiry from any other arrival of the
// signal. A fixed table of atomics: the handler scans it without a lock or
// an allocation, and constructors and destructors claim and free slots by
// compare-and-swap.
constexpr int maxTimers = 64;
std::array<std::atomic<CppTimer *>, maxTimers> liveTimers{};
std::atomic<int> liveCount{0};

bool claimSlot(CppTimer *timer) {
    for (auto &slot : liveTimers) {
        CppTimer *expected = nullptr;
        if (slot.compare_exchange_strong(expected, timer)) return true;
    }
    return false;
}

void freeSlot(CppTimer *timer) {
    for (auto &slot : liveTimers) {
        CppTimer *expected = timer;
        if (slot.compare_exchange_strong(expected, nullptr)) return;
    }
}

bool isLive(const void *candidate) {
    for (auto &slot : liveTimers)
        if (candidate != nullptr && slot.load() == candidate) return true;
    return false;
}

}  // namespace

CppTimer::CppTimer() {
    signalAction.sa_flags = SA_SIGINFO;
    signalAction.sa_sigaction = handler;
    sigemptyset(&signalAction.sa_mask);
    if (sigaction(SIGRTMIN, &signalAction, nullptr) == -1) throw "Could not create signal handler";

    signalEvent.sigev_notify = SIGEV_SIGNAL;
    signalEvent.sigev_signo = SIGRTMIN;
    signalEvent.sigev_value.sival_ptr = this;
    if (timer_create(CLOCK_MONOTONIC, &signalEvent, &timerId) == -1) throw "Could not create timer";
    timerAlive = true;

    if (!claimSlot(this)) {
        timer_delete(timerId);
        timerAlive = false;
        throw "Could not create timer";
    }
    liveCount.fetch_add(1);
}

void CppTimer::ignoreSignalUntilHandled() {
    if (liveCount.load() == 0) signal(SIGRTMIN, SIG_IGN);
}

CppTimer::~CppTimer() {
    // A timer still alive here outlived the derived destructor, whose members are
    // gone: a tick in between would have reached them. Only the unwinding of a
    // derived constructor that threw legitimately gets here with it alive. Marked
    // dead before the note, so a tick while it is written is dropped rather than sent
    // to the pure timerEvent() of an object that is only a CppTimer by now.
    const bool forgotten = timerAlive.exchange(false);
    if (forgotten) timer_delete(timerId);
    if (forgotten && std::uncaught_exceptions() == 0) {
        diagnostic::noteText("CppTimer: a derived destructor did not call stop() first");
        std::abort();
    }
    freeSlot(this);
    // The disposition is shared by every timer of the process: only the last
    // one to go may take the handler away.
    if (liveCount.fetch_sub(1) == 1) signal(SIGRTMIN, SIG_IGN);
}

void CppTimer::start(long nanosecs) {
    timerSpec.it_value.tv_sec = 0;
    timerSpec.it_value.tv_nsec = 1;
    timerSpec.it_interval.tv_sec = nanosecs / 1000000000;
    timerSpec.it_interval.tv_nsec = nanosecs % 1000000000;
    if (timer_settime(timerId, 0, &timerSpec, nullptr) == -1) throw "Could not start timer";
}

void CppTimer::disarm() {
    // Runs in a tick too: timer_settime is async-signal-safe.
    const itimerspec none{};
    timer_settime(timerId, 0, &none, nullptr);
}

void CppTimer::stop() {
    // Marked dead first: an expiry already on its way, or one that some kernels
    // still deliver after the timer is deleted, is then dropped by the handler.
    if (!timerAlive.exchange(false)) return;
    timer_delete(timerId);
}

namespace {

// A tick interrupts the main code anywhere, perhaps between a failing call and
// its errno being read: the tick must hand errno back as it found it.
class ErrnoKeeper {
public:
    ErrnoKeeper() : saved(errno) {}
    ErrnoKeeper(const ErrnoKeeper &) = delete;
    ErrnoKeeper &operator=(const ErrnoKeeper &) = delete;
    ~ErrnoKeeper() { errno = saved; }

private:
    int saved;
};

}  // namespace

// Runs in signal context: only lock-free atomics and timer_getoverrun.
// An expiry of a timer that has gone and whose address a new timer now has
// cannot be told apart; it gives that timer one extra tick.
void CppTimer::handler(int, siginfo_t *info, void *) {
    ErrnoKeeper keepErrno;
    if (info == nullptr || info->si_code != SI_TIMER) return;
    void *target = info->si_value.sival_ptr;
    if (!isLive(target)) return;
    auto *timer = static_cast<CppTimer *>(target);
    if (!timer->timerAlive) return;
    // The kernel caps the overrun count at INT_MAX (hours of a stopped process
    // at a fast period); keep 1 + dropped within an int.
    int dropped = timer_getoverrun(timer->timerId);
    if (dropped < 0) dropped = 0;
    if (dropped > INT_MAX - 1) dropped = INT_MAX - 1;
    timer->periods.store(1 + dropped, std::memory_order_relaxed);
    timer->timerEvent();
}
