#include "stressmon/FolderWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "stressmon/SignalGuard.h"
#include "timer/MonotonicClock.h"

FolderWatch::FolderWatch(const char *path) : inotify(inotify_init1(IN_CLOEXEC)) {
    constexpr uint32_t changes =
        IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;
    // Without a watch (the user's inotify instances or watches used up, say) polling at every
    // tick still serves every request, only at a higher cost: nothing to report.
    if (inotify.valid() && inotify_add_watch(inotify.get(), path, changes) < 0) inotify.reset();
}

void FolderWatch::waitForChange(const timespec &limit) {
    if (!watching()) {
        SignalGuard::sleepLettingTicksIn(limit);
        return;
    }
    const int64_t deadline =
        monotonic::nowNs() + static_cast<int64_t>(limit.tv_sec) * 1000000000LL + limit.tv_nsec;
    // The events only say that something changed; the poll that follows reads what. Events
    // left unread end the next wait at once, which costs one poll more.
    char events[4096];
    while (::read(inotify.get(), events, sizeof events) < 0 && errno == EINTR &&
           monotonic::nowNs() < deadline) {
    }
}
