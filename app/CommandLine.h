// The command line: an optional level option, the archive's name, then the names of the files to
// store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumox {

struct CommandLine {
    enum class Request {
        run,
        usage,         // no argument at all: the usage text, status 0
        usageFailure,  // an option but no archive: the usage text, status 1
    };
    Request request = Request::run;
    int32_t level = 0;
    std::string archiveName;
    // The names after the archive's; empty when none are given (create mode then reads them
    // from standard input).
    std::vector<std::string> fileNames;
};

// Reads argv. A bad option ("-x", or "-" alone) is fatal: "Bad option -x (use -0 to -9)".
CommandLine parseCommandLine(int argc, const char* const* argv);

// The usage text on standard output.
void printUsage();

}  // namespace lumox
