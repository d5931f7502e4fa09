// Fatal messages and system error reports.
#include "app/Fatal.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/DisplayName.h"

namespace lumox {

// Ends a failed run by throwing RunEnded with status 1, once the message has gone to standard
// error behind a flushed standard output, so the stack unwinds to whoever catches it.
void endRun() { throw RunEnded{exitFailure}; }

void fatal(const char* format, ...) {
    std::fflush(stdout);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    endRun();
}

void reportSystemError(const std::string& name, int error) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", displayName(name).c_str(), std::strerror(error));
}

// errno is read here as an argument, before the other overload's fflush can change it.
void reportSystemError(const std::string& name) { reportSystemError(name, errno); }

void fatalSystemError(const std::string& name, int error) {
    reportSystemError(name, error);
    endRun();
}

void fatalSystemError(const std::string& name) { fatalSystemError(name, errno); }

}  // namespace lumox
