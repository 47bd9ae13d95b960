#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lumiro-web/Answer.h"
#include "lumiro-web/ChildProgram.h"
#include "lumiro-web/ControlFiles.h"
#include "lumiro-web/EventSummary.h"

// The front-end's side of stressmon's control files, and the one stressmon it runs. It knows
// nothing of HTTP. Every operation checks everything first and refuses with nothing written;
// what takes time (starting stressmon, a request being taken up, the configuration phases)
// runs on its own worker thread, one request at a time, and shows in status().
//
// stressmon acts on a request for as long as "status.txt" holds it, so the request is put
// back to 0 as soon as stressmon has taken it (a new "left loop" on its standard output). The
// files, values and words of this exchange are protocol/'s.
class StressProtocol {
public:
    struct Settings {
        std::string folder;        // stressmon's working folder
        std::string program;       // the stressmon binary
        std::string coefficients;  // copied into the folder when it has no "coeffnoise.dat"
        std::chrono::milliseconds pickupTimeout{30000};
        std::chrono::milliseconds recordTimeout{10000};
    };

    enum class Activity { idle, configuring, sessionStarting, session };

    struct Status {
        bool running = false;  // stressmon
        Activity activity = Activity::idle;
        std::string user;
        std::string phase;  // "rest" or "run" while configuring
        bool recording = false;
        std::string problem;  // the last thing that went wrong, until the next request
    };

    struct Reading {
        uint64_t seq;
        unsigned als, white;
    };

    explicit StressProtocol(Settings settings);
    StressProtocol(const StressProtocol &) = delete;
    StressProtocol &operator=(const StressProtocol &) = delete;
    ~StressProtocol();

    // A new user: the rest phase for restS seconds, then the run phase for runS, then the
    // record that stressmon adds to "users.txt".
    Answer configure(const std::string &name, double restS, double runS);
    // A session for a user who has a record.
    Answer startSession(const std::string &name);
    Answer setRecording(bool on);
    Answer endSession();
    // Stops stressmon when no request runs, so another program may have the sensor.
    Answer shutDown();

    bool busy() const;  // a request or a session runs
    Status status() const;
    std::vector<ControlFiles::UserRecord> users() const { return files.users(); }
    std::vector<EventSummary::UserEvents> events();
    // The filtered readings ("als   white" lines) after seq, at most max of the latest.
    std::vector<Reading> readingsAfter(uint64_t seq, std::size_t max) const;

    static const char *activityName(Activity a);
    static constexpr std::size_t keptReadings = 4000;  // 20 s of ticks

private:
    Answer begin(Activity activity, const std::string &name);
    void runJob(std::function<bool(std::string &)> job);
    bool ensureRunning(std::string &problem);
    bool request(int mode, std::string &problem);
    bool pause(std::chrono::milliseconds time);
    void onLine(const std::string &line);
    void onEnd();
    void finish(const std::string &problem);

    Settings settings;
    ControlFiles files;

    mutable std::mutex mutex;  // everything below; never held while a child is started or stopped
    std::condition_variable changed;
    Status state;
    uint64_t pickups = 0;
    bool timerStarted = false;
    bool childEnded = false;
    bool quitting = false;
    std::deque<Reading> readings;
    uint64_t nextSeq = 1;

    std::mutex eventsMutex;
    EventSummary eventSummary;

    std::unique_ptr<ChildProgram> child;  // touched only by the worker, or with no worker running
    std::thread worker;
};
