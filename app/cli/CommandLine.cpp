// Command-line parsing and the usage text.
#include "app/cli/CommandLine.h"

#include <cstdio>

#include "app/archive/ArchiveFormat.h"
#include "app/cli/Console.h"
#include "app/cli/DisplayName.h"
#include "app/cli/Fatal.h"

namespace lumox {

namespace {

// Turns argv into one CommandLine and prints the texts for usage, help and version. The parser
// walks argv once, left to right: an option goes to the long or the short reader, a name becomes
// the archive's or, after that, a file's. Both readers look options up in one table and meet in
// apply, which records the choice; -TN and the level are recorded apart. A wrong argument ends the
// run through fatal, so parse returns only for a line that passed its checks. The usage text is a
// printf format that takes the default level.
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

// The program's own help, for --help and -h. The memory figures are the model's peak as the
// statistics line reports it, the speeds those of the benchmark corpus (README, "Speed and
// memory").
constexpr const char* helpText =
    "Usage: lumox [OPTION]... ARCHIVE [FILE|DIR]...\n"
    "An archiver for text-heavy files. A missing ARCHIVE is created, one that\n"
    "exists is read.\n"
    "\n"
    "  lumox [-LEVEL] ARCHIVE FILE|DIR...  create ARCHIVE from files, directories\n"
    "  lumox [-LEVEL] ARCHIVE < NAMES      create it from names read, one a line\n"
    "  lumox ARCHIVE [NAME]...             extract (or compare) every file, or those\n"
    "                                      NAME selects: a file, a directory's files\n"
    "  lumox -l ARCHIVE                    list the contents, decoding nothing\n"
    "  lumox -t ARCHIVE                    test: decode and check, write nothing\n"
    "  lumox - FILE|DIR... | lumox -t -    ARCHIVE - is standard output or input\n"
    "\n"
    "Options, before or after ARCHIVE (after --, every argument is a name):\n"
    "  -0 ... -9            level of a new archive (default -4); see below\n"
    "  -l, --list           mode, time, size and name of each file, and the total\n"
    "  -t, --test           decode and check every file, write nothing\n"
    "  -q, --quiet          no per-file lines (the statistics line and errors stay)\n"
    "  -v, --verbose        also what the model cache did (as LUMOX_CACHE_VERBOSE=1)\n"
    "  -C, --directory DIR  extract or compare below DIR, not the current directory\n"
    "      --exclude PAT    do not store (or read) a file whose name, or a part of\n"
    "                       it between slashes, matches the shell pattern PAT\n"
    "                       (repeatable)\n"
    "  -L, --dereference    store what symbolic links point to, not the links\n"
    "  -TN, --threads N     create a segmented archive coded on N threads, or read\n"
    "                       with N (0: as many as the cores and free memory allow)\n"
    "  -h, --help           this text\n"
    "      --version        the program's version\n"
    "\n"
    "Levels: memory of the model, and speed of one core on text:\n"
    "  -0          store only            none            over 25 MB/s\n"
    "  -1 -2 -3    fast                  36, 41, 53 MB   about 400 KB/s\n"
    "  -4          default: small        144 MB          about 70 KB/s\n"
    "  -5 ... -9   more history, for inputs over 8 MB:\n"
    "                                    258, 485, 940, 1849, 3668 MB\n"
    "\n"
    "Environment:\n"
    "  LUMOX_CACHE_DIR      where trained models are kept (off: nowhere); else\n"
    "                       $XDG_CACHE_HOME/lumox, else ~/.cache/lumox\n"
    "  LUMOX_CACHE_VERBOSE  1: one line on what the model cache did\n"
    "\n"
    "Exit status: 0 when every file was stored, restored, found identical or tested\n"
    "intact; 1 otherwise.\n"
    "The manual: man lumox\n";

// "Bad option -x (use -0 to -9)", the historic message for an option that is not a level. For
// a dash and one character it shows that character, a control character or a byte above 127 as
// a space, as it always did; a longer argument ("-19", "-1e") is shown whole.
[[noreturn]] void badOption(const std::string& argument) {
    if (argument.size() <= 2) {
        // Through signed char a byte above 127 turns negative, 0xE9 into -23, so the test below
        // catches it along with the control characters.
        int c = argument.size() == 2 ? static_cast<signed char>(argument[1]) : 0;
        if (c < 32) c = ' ';
        fatal("Bad option -%c (use -0 to -9)\n", c);
    }
    fatal("Bad option %s (use -0 to -9)\n", displayName(argument).c_str());
}

enum class OptionId {
    help,
    version,
    list,
    test,
    quiet,
    verbose,
    directory,
    exclude,
    dereference,
    threads
};

struct OptionSpec {
    const char* longName;
    char shortName;  // 0 for none
    bool takesValue;
    OptionId id;
};

// clang-format off
constexpr OptionSpec optionTable[] = {
    {"--help",        'h', false, OptionId::help},
    {"--version",     0,   false, OptionId::version},
    {"--list",        'l', false, OptionId::list},
    {"--test",        't', false, OptionId::test},
    {"--quiet",       'q', false, OptionId::quiet},
    {"--verbose",     'v', false, OptionId::verbose},
    {"--directory",   'C', true,  OptionId::directory},
    {"--exclude",     0,   true,  OptionId::exclude},
    {"--dereference", 'L', false, OptionId::dereference},
    {"--threads",     0,   true,  OptionId::threads},
};
// clang-format on

// The number of threads of -TN or --threads N: a decimal number, 0 to maxThreads.
int32_t threadCount(const std::string& option, const char* value) {
    // The limit is tested after each digit, so n never passes 10249 and a long row of digits
    // cannot overflow it.
    int64_t n = 0;
    int digits = 0;
    for (; value[digits] >= '0' && value[digits] <= '9'; ++digits) {
        n = n * 10 + (value[digits] - '0');
        if (n > CommandLine::maxThreads) {
            fatal("lumox: option %s: at most %d threads\n", option.c_str(),
                  CommandLine::maxThreads);
        }
    }
    // Zero digits means a bare -T, an empty value or a sign in front, as in -1; a character left
    // over means something like 4x.
    if (digits == 0 || value[digits] != '\0')
        fatal("lumox: option %s needs a number of threads (0: as many as fit)\n", option.c_str());
    return static_cast<int32_t>(n);
}

// Holds the state of one pass over argv: next is the index of the argument to read, line the
// result so far.
class Parser {
public:
    Parser(int argumentCount, const char* const* arguments) : argc(argumentCount), argv(arguments) {
        // The struct itself starts at level 0, which only stores, so the default has to be set
        // before any argument is read.
        line.level = defaultLevel;
    }
    CommandLine parse();

private:
    void readLong(const std::string& argument);
    void readShort(const std::string& argument);
    void readLevel(const std::string& argument);
    void apply(const OptionSpec& option, const std::string& shownName, const char* value);
    void setAction(CommandLine::Action action);
    void takeName(const char* name);
    const char* takeValue(const std::string& shownName);

    int argc;
    const char* const* argv;
    int next = 1;
    CommandLine line;
    std::string levelOption;   // the level argument as given, once it has been
    bool optionGiven = false;  // an option other than the level
    bool archiveGiven = false;
};

// Relies on next already being past the option. The argument is taken whatever it looks like, so
// "-C -l" names a directory called -l and asks for no listing.
const char* Parser::takeValue(const std::string& shownName) {
    if (next >= argc)
        fatal("lumox: option %s needs a value (see lumox --help)\n", shownName.c_str());
    return argv[next++];
}

// createOrRead doubles as "no choice yet". Giving the same action twice is accepted; -l with -t is
// fatal in either order.
void Parser::setAction(CommandLine::Action action) {
    if (line.action != CommandLine::Action::createOrRead && line.action != action)
        fatal("lumox: --list and --test cannot be combined\n");
    line.action = action;
}

// An option found in the table ends up here, in its long or short form. value is non-null exactly
// for the rows with takesValue set, so only their cases may read it.
void Parser::apply(const OptionSpec& option, const std::string& shownName, const char* value) {
    optionGiven = true;
    switch (option.id) {
        case OptionId::help:
            line.request = CommandLine::Request::help;
            break;
        case OptionId::version:
            // Help wins in either order: here a request for it is kept, and above it overwrites
            // one for the version.
            if (line.request != CommandLine::Request::help)
                line.request = CommandLine::Request::version;
            break;
        case OptionId::list:
            setAction(CommandLine::Action::list);
            break;
        case OptionId::test:
            setAction(CommandLine::Action::test);
            break;
        case OptionId::directory:
            // An empty value is refused because an empty string in the result stands for the
            // current directory.
            line.directory = value;
            if (line.directory.empty())
                fatal("lumox: option %s needs a directory\n", shownName.c_str());
            break;
        case OptionId::exclude:
            // Repeats add up here, unlike a directory or a thread count, where the last one given
            // stands.
            line.excludes.emplace_back(value);
            break;
        case OptionId::quiet:
            line.quiet = true;
            break;
        case OptionId::verbose:
            line.verbose = true;
            break;
        case OptionId::dereference:
            line.followLinks = true;
            break;
        case OptionId::threads:
            line.threads = threadCount(shownName, value);
            break;
    }
}

// "--name" or "--name=VALUE"; an option that takes a value also takes the next argument.
void Parser::readLong(const std::string& argument) {
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    for (const OptionSpec& option : optionTable) {
        // Names match in full: --verb is not taken for --verbose.
        if (name != option.longName) continue;
        if (!option.takesValue && equals != std::string::npos)
            fatal("lumox: option %s takes no value\n", option.longName);
        const char* value = nullptr;
        if (option.takesValue) {
            // next is already past this argument, so argv[next - 1] is the argument itself. The
            // value starts after the first equals sign, so --exclude=a=b gives a=b, and --exclude=
            // gives an empty value instead of taking the next argument.
            value = equals != std::string::npos ? argv[next - 1] + equals + 1 : takeValue(name);
        }
        apply(option, name, value);
        return;
    }
    fatal("lumox: unknown option %s (see lumox --help)\n", displayName(name).c_str());
}

// One letter after the dash ("-C DIR" takes the next argument), -T with its number, or the level.
void Parser::readShort(const std::string& argument) {
    // Tested before the table because the number is attached to the letter, and the row for
    // --threads has no short form. In "-T 4" nothing follows the letter, which is fatal.
    if (argument.compare(0, 2, "-T") == 0) {
        optionGiven = true;
        line.threads = threadCount("-T", argument.c_str() + 2);
        return;
    }
    // Letters cannot be joined or carry their value: -qv and -Cdir are longer than two characters
    // and end as bad options.
    if (argument.size() == 2) {
        for (const OptionSpec& option : optionTable) {
            if (option.shortName == 0 || argument[1] != option.shortName) continue;
            apply(option, argument, option.takesValue ? takeValue(argument) : nullptr);
            return;
        }
    }
    readLevel(argument);
}

// A level is a dash and one digit: "-19" (a level of zstd's) or "-1e" is no level, and a second
// level would leave the first one's meaning in doubt.
void Parser::readLevel(const std::string& argument) {
    if (argument.size() != 2 || argument[1] < '0' || argument[1] > '9') badOption(argument);
    // levelOption is empty until a level has been seen, so it serves as the flag too; even the
    // same level twice, -4 -4, is refused.
    if (!levelOption.empty()) {
        fatal("lumox: the level is given twice: %s and %s\n", levelOption.c_str(),
              argument.c_str());
    }
    levelOption = argument;
    line.level = argument[1] - '0';
}

// The order of names decides their role: the first is the archive, wherever options stand around
// it, and later ones keep their order as file names.
void Parser::takeName(const char* name) {
    if (archiveGiven) {
        line.fileNames.emplace_back(name);
    } else {
        line.archiveName = name;
        archiveGiven = true;
    }
}

CommandLine Parser::parse() {
    if (argc <= 1) {
        line.request = CommandLine::Request::usage;
        return line;
    }
    bool optionsEnded = false;
    while (next < argc) {
        // next moves on before the argument is handled, so takeValue finds the one after it and
        // argv[next - 1] is still this one.
        const std::string argument = argv[next++];
        // "-" alone is the archive on standard input or output, or a name.
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            takeName(argv[next - 1]);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument.compare(0, 2, "--") == 0) {
            readLong(argument);
        } else {
            readShort(argument);
        }
    }
    // Help and version need no archive. The whole line has been read by now, so an unknown option
    // beside --help was still fatal.
    if (line.request != CommandLine::Request::run) return line;
    if (!archiveGiven) {
        // The level does not set optionGiven: "lumox -5" alone gets the usage text with a failing
        // status, "lumox -q" this message.
        if (optionGiven) fatal("lumox: no archive named (see lumox --help)\n");
        line.request = CommandLine::Request::usageFailure;
        return line;
    }
    return line;
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
    return Parser(argc, argv).parse();
}

void printUsage() { printOut(usageText, defaultLevel); }

// Passed as an argument, not as the format, so a percent sign in the text would print as it
// stands.
void printHelp() { printOut("%s", helpText); }

void printVersion() { printOut("%s %s\n", programName, LUMOX_VERSION); }

}  // namespace lumox
