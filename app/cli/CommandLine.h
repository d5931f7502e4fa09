// The command line: options, the archive's name, then the names of the files to store. Options
// may come before or after the archive's name, as tar and zpaq users write them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumox {

struct CommandLine {
    enum class Request {
        run,
        usage,         // no argument at all: the usage text, status 0
        usageFailure,  // a level option but no archive: the usage text, status 1
        help,          // --help or -h: the program's own help, status 0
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
    // --exclude PATTERN, in the order given: shell patterns for names not to store.
    std::vector<std::string> excludes;
    // --dereference or -L: store what symbolic links point to instead of the links.
    bool followLinks = false;
    // --quiet or -q: no per-file lines on standard output.
    bool quiet = false;
    // --verbose or -v: also what the model cache did (as LUMOX_CACHE_VERBOSE=1).
    bool verbose = false;

    // Only an archive that exists can be listed, tested or extracted elsewhere.
    bool needsExistingArchive() const {
        return action != Action::createOrRead || !directory.empty();
    }
};

// Reads argv. Every argument before "--" that begins with '-' is an option, before or after the
// archive's name: the level "-N" (one digit, given once; anything else after the dash is
// "Bad option -x (use -0 to -9)", as a letter always was), the short letters -h, -l, -t, -q, -v,
// -L, -C DIR, -TN, and the long options. After "--" every argument is a name, the first the
// archive's if none was given yet. An unknown long option, one without its value, or a second level
// is fatal with a message that names it; nothing is read or written before the whole line has been
// checked.
CommandLine parseCommandLine(int argc, const char* const* argv);

// The usage text on standard output: the historic text, for a run with no argument.
void printUsage();
// The program's own help on standard output: synopsis, options, levels, environment, status.
void printHelp();
// "lumox X.Y.Z" on standard output.
void printVersion();

}  // namespace lumox
