// Command-line parsing and the usage text.
#include "app/cli/CommandLine.h"

#include <cstdio>

#include "app/archive/ArchiveFormat.h"
#include "app/cli/Console.h"
#include "app/cli/DisplayName.h"
#include "app/cli/Fatal.h"

namespace lumox {

namespace {

constexpr const char* usageText =
    "lumox archiver\n"
    "\n"
    "To compress:\n"
    "  lumox -level archive files... (archive will be created)\n"
    "or (Windows):\n"
    "  dir/b | lumox archive  (file names read from input)\n"
    "\n"
    "level: -0 = store, -1 -2 -3 = faster (uses 21, 28, 42 MB)\n"
    "-4 -5 -6 -7 -8 = smaller (uses 120, 225, 450, 900, 1800 MB)\n"
    "level -%d is default\n"
    "\n"
    "To extract or compare:\n"
    "  lumox archive  (extracts to stored names)\n"
    "\n"
    "To view contents: more < archive\n"
    "\n";

// Added after the usage text by --help: every long option, and what a directory does.
constexpr const char* longOptionsText =
    "Long options (before the archive name; the level option may come first):\n"
    "  --help             this text\n"
    "  --version          the program's version\n"
    "  --list             list the archive: size, mode, time and name of each file\n"
    "  --test             decode every file and check it, writing nothing\n"
    "  --directory DIR    extract or compare below DIR (also -C DIR)\n"
    "  --threads N        create a segmented archive coded on N threads, or read with N\n"
    "                     (also -TN; 0: as many as the cores and the free memory allow)\n"
    "  --                 the next argument is the archive's name\n"
    "\n"
    "A directory named for a new archive stores every regular file below it.\n"
    "Extracted files get back their mode (less the umask) and modification time.\n"
    "Each level's trained model is kept in ~/.cache/lumox ($XDG_CACHE_HOME/lumox);\n"
    "LUMOX_CACHE_DIR names another directory, LUMOX_CACHE_DIR=off turns it off.\n"
    "Exit status: 0 when every file was stored, restored or found identical, else 1.\n";

// The level of a "-N" argument: its second character must be a digit, the rest is ignored.
int32_t levelOfOption(const char* argument) {
    int c = static_cast<signed char>(argument[1]);
    if (c < 32) c = ' ';  // "-" alone, or a control character, is reported as a space
    if (c < '0' || c > '9') fatal("Bad option -%c (use -0 to -9)\n", c);
    return c - '0';
}

// The number of threads of -TN or --threads N: a decimal number, 0 to maxThreads.
int32_t threadCount(const char* option, const char* value) {
    int64_t n = 0;
    int digits = 0;
    for (; value[digits] >= '0' && value[digits] <= '9'; ++digits) {
        n = n * 10 + (value[digits] - '0');
        if (n > CommandLine::maxThreads)
            fatal("lumox: option %s: at most %d threads\n", option, CommandLine::maxThreads);
    }
    if (digits == 0 || value[digits] != '\0')
        fatal("lumox: option %s needs a number of threads (0: as many as fit)\n", option);
    return static_cast<int32_t>(n);
}

// Whether an argument is -T with its number: the only short option besides the level that may
// follow the level option (any other dashed argument there is the archive's name, as always).
bool isThreadsOption(const std::string& argument) {
    return argument.size() > 2 && argument.compare(0, 2, "-T") == 0 &&
           argument.find_first_not_of("0123456789", 2) == std::string::npos;
}

// The value of an option that takes one: "--name=VALUE" or the next argument.
const char* optionValue(const char* option, const char* inlineValue, int argc,
                        const char* const* argv, int& next) {
    if (inlineValue != nullptr) return inlineValue;
    if (next >= argc) fatal("lumox: option %s needs a value (see lumox --help)\n", option);
    return argv[next++];
}

// Reads the long option argv[next - 1] ("--name" or "--name=VALUE") into `line`.
void readLongOption(CommandLine& line, int argc, const char* const* argv, int& next) {
    const std::string argument = argv[next - 1];
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const char* value = equals == std::string::npos ? nullptr : argv[next - 1] + equals + 1;
    if (name == "--directory") {
        line.directory = optionValue("--directory", value, argc, argv, next);
        if (line.directory.empty()) fatal("lumox: option --directory needs a directory\n");
        return;
    }
    if (name == "--threads") {
        line.threads = threadCount("--threads", optionValue("--threads", value, argc, argv, next));
        return;
    }
    const struct {
        const char* name;
        CommandLine::Request request;
        CommandLine::Action action;
    } flags[] = {
        {"--help", CommandLine::Request::help, CommandLine::Action::createOrRead},
        {"--version", CommandLine::Request::version, CommandLine::Action::createOrRead},
        {"--list", CommandLine::Request::run, CommandLine::Action::list},
        {"--test", CommandLine::Request::run, CommandLine::Action::test},
    };
    for (const auto& flag : flags) {
        if (name != flag.name) continue;
        if (value != nullptr) fatal("lumox: option %s takes no value\n", flag.name);
        if (flag.request != CommandLine::Request::run) line.request = flag.request;
        if (flag.action != CommandLine::Action::createOrRead) {
            if (line.action != CommandLine::Action::createOrRead && line.action != flag.action)
                fatal("lumox: --list and --test cannot be combined\n");
            line.action = flag.action;
        }
        return;
    }
    fatal("lumox: unknown option %s (see lumox --help)\n", displayName(name).c_str());
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    line.level = defaultLevel;
    if (argc <= 1) {
        line.request = CommandLine::Request::usage;
        return line;
    }
    // The level option is only ever the first short option, as it always was: after it, an
    // argument that begins with one dash is the archive's name. Long options, which were errors
    // before, may surround it.
    int next = 1;
    bool levelGiven = false;
    bool longGiven = false;
    while (next < argc && argv[next][0] == '-') {
        const std::string argument = argv[next++];
        if (argument == "--") break;
        if (argument.compare(0, 2, "--") == 0) {
            readLongOption(line, argc, argv, next);
            longGiven = true;
        } else if (isThreadsOption(argument) ||
                   (!levelGiven && argument.compare(0, 2, "-T") == 0)) {
            line.threads = threadCount("-T", argument.c_str() + 2);
            longGiven = true;
        } else if (levelGiven) {
            --next;  // the archive's name
            break;
        } else if (argument == "-C") {
            line.directory = optionValue("-C", nullptr, argc, argv, next);
            if (line.directory.empty()) fatal("lumox: option -C needs a directory\n");
            longGiven = true;
        } else {
            line.level = levelOfOption(argument.c_str());
            levelGiven = true;
        }
    }
    if (line.request != CommandLine::Request::run) return line;
    if (next >= argc) {
        if (longGiven) fatal("lumox: no archive named (see lumox --help)\n");
        line.request = CommandLine::Request::usageFailure;
        return line;
    }
    line.archiveName = argv[next++];
    for (; next < argc; ++next) line.fileNames.emplace_back(argv[next]);
    if (line.action != CommandLine::Action::createOrRead && !line.fileNames.empty())
        fatal("lumox: --list and --test take one archive and no file names\n");
    return line;
}

void printUsage() { printOut(usageText, defaultLevel); }

void printHelp() {
    printUsage();
    printOut("%s", longOptionsText);
}

void printVersion() { printOut("%s %s\n", programName, LUMOX_VERSION); }

}  // namespace lumox
