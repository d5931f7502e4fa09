// The one place that reports a fatal condition and ends the run, and the system error report.
#pragma once

#include <string>

namespace lumox {

constexpr int exitFailure = 1;

// Prints the formatted message on standard error and exits with status 1.
[[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "NAME: <system error text>\n" on standard error, from errno.
void reportSystemError(const std::string& name);
void reportSystemError(const std::string& name, int error);

// The system error report for `name`, then exit with status 1.
[[noreturn]] void fatalSystemError(const std::string& name);

}  // namespace lumox
