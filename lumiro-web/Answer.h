#pragma once

#include <string>
#include <utility>

// What an operation of the front-end says back: done, or refused and why. A refusal has
// written nothing and started nothing.
struct Answer {
    enum class Kind {
        done,
        invalid,   // the request itself is wrong (a bad name, a duration out of range)
        missing,   // it names something that is not there (a user with no record)
        conflict,  // it cannot run now (another request runs, the other program owns the sensor)
        failed,    // it was tried and went wrong (a program would not start)
    };

    Kind kind = Kind::done;
    std::string message;

    static Answer ok(std::string message = {}) { return {Kind::done, std::move(message)}; }
    static Answer refuse(Kind kind, std::string message) { return {kind, std::move(message)}; }
    bool done() const { return kind == Kind::done; }
};
