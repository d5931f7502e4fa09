// Fatal messages and system error reports.
#include "app/cli/Fatal.h"

#include <cerrno>
#include <cstdarg>

#include "app/cli/Console.h"

namespace lumox {

void endRun() { throw RunEnded{exitFailure}; }

void fatal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    printErrorList(format, args);
    // Closed before endRun, which throws and so never returns here.
    va_end(args);
    endRun();
}

void reportSystemError(const std::string& name, int error) { printSystemError(name, error); }

// errno is read while the argument is formed, before the flush and print inside printSystemError
// can change it.
void reportSystemError(const std::string& name) { reportSystemError(name, errno); }

void fatalSystemError(const std::string& name, int error) {
    // Reported first, because endRun itself prints nothing.
    reportSystemError(name, error);
    endRun();
}

void fatalSystemError(const std::string& name) { fatalSystemError(name, errno); }

}  // namespace lumox
