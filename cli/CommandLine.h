#pragma once

#include <optional>
#include <string>

// What every program answers on its command line: --help (or -h) prints its usage on standard
// output, --version its name and version, both with status 0; an argument it does not take is
// refused with the reason and the usage on standard error and status 2.
namespace cli {

struct Program {
    const char *name;   // as printed by --version: "pulsedemo 0.4.0"
    const char *usage;  // the whole usage text, its last line ended by a newline
};

enum class Standard { none, help, version };

// The project's version, from the one in the build.
const char *version();

// Whether an argument is one of the two every program takes.
Standard standardArgument(const std::string &arg);

// Prints the usage (help) or "name version" on standard output; returns the status to end with.
int answer(const Program &program, Standard request);

// Prints "name: reason" and the usage on standard error; returns the status to end with (2).
int refuse(const Program &program, const std::string &reason);

// For a program that takes no argument of its own: nothing when it should run, else the
// status to end with at once, the answer or the refusal already printed.
std::optional<int> takeNoArguments(int argc, const char *const argv[], const Program &program);

}  // namespace cli
