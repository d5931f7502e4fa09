// The command line: an optional level option, the archive's name, then the names of the files to
// store; and the long options beside them.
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
        help,          // --help: the usage text and the long options, status 0
        version,       // --version: "lumox X.Y.Z", status 0
    };
    // What a run does with an archive.
    enum class Action {
        createOrRead,  // create it when it does not exist, else extract or compare
        list,          // --list: print the list, decode nothing
        test,          // --test: decode everything and check it, write nothing
    };
    Request request = Request::run;
    Action action = Action::createOrRead;
    int32_t level = 0;
    // -TN or --threads N: code the archive as independent segments on N threads (0: as many as
    // the machine's cores and free memory allow). singleStream when not given: a new archive is
    // one coded stream, as always, and reading uses as many threads as fit.
    static constexpr int32_t singleStream = -1;
    static constexpr int32_t automaticThreads = 0;
    static constexpr int32_t maxThreads = 1024;
    int32_t threads = singleStream;
    // --directory DIR or -C DIR: extract or compare below DIR; empty for the current directory.
    std::string directory;
    std::string archiveName;
    // The names after the archive's; empty when none are given (create mode then reads them
    // from standard input).
    std::vector<std::string> fileNames;

    // Only an archive that exists can be listed, tested or extracted elsewhere.
    bool needsExistingArchive() const {
        return action != Action::createOrRead || !directory.empty();
    }
};

// Reads argv. The first argument may be the level option "-N"; a bad one ("-x", or "-" alone)
// is fatal: "Bad option -x (use -0 to -9)". Long options ("--help", ...) may come before and
// after it, "-C DIR" before it, "-TN" before or after it; "--" ends the options. An unknown long
// option, or one without its value, is fatal with a message that names it.
CommandLine parseCommandLine(int argc, const char* const* argv);

// The usage text on standard output.
void printUsage();
// The usage text and the long options on standard output.
void printHelp();
// "lumox X.Y.Z" on standard output.
void printVersion();

}  // namespace lumox
