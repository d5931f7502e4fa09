// The one path that ends a run early, and the system error report. A fatal condition prints its
// message and throws RunEnded; runDriver catches it and returns the status, so the whole run can
// also be made in-process (a test or a fuzz case) with nothing left open behind it.
#pragma once

#include <string>

namespace lumox {

constexpr int exitFailure = 1;

// Thrown to end the run; only app/ throws it and only runDriver catches it.
struct RunEnded {
    int status = exitFailure;
};

// Ends the run with status 1; what went wrong has already been reported.
[[noreturn]] void endRun();

// Prints the formatted message on standard error and ends the run with status 1.
[[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "NAME: <system error text>\n" on standard error, from errno.
void reportSystemError(const std::string& name);
void reportSystemError(const std::string& name, int error);

// The system error report for `name`, then the end of the run with status 1.
[[noreturn]] void fatalSystemError(const std::string& name);
[[noreturn]] void fatalSystemError(const std::string& name, int error);

}  // namespace lumox
