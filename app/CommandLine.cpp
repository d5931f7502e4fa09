// Command-line parsing and the usage text.
#include "app/CommandLine.h"

#include <cstdio>

#include "app/ArchiveFormat.h"
#include "app/Fatal.h"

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

// The level of a "-N" argument: its second character must be a digit, the rest is ignored.
int32_t levelOfOption(const char* argument) {
    int c = static_cast<signed char>(argument[1]);
    if (c < 32) c = ' ';  // "-" alone, or a control character, is reported as a space
    if (c < '0' || c > '9') fatal("Bad option -%c (use -0 to -9)\n", c);
    return c - '0';
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    line.level = defaultLevel;
    if (argc <= 1) {
        line.request = CommandLine::Request::usage;
        return line;
    }
    int next = 1;
    if (argv[next][0] == '-') line.level = levelOfOption(argv[next++]);
    if (next >= argc) {
        line.request = CommandLine::Request::usageFailure;
        return line;
    }
    line.archiveName = argv[next++];
    for (; next < argc; ++next) line.fileNames.emplace_back(argv[next]);
    return line;
}

void printUsage() { std::printf(usageText, defaultLevel); }

}  // namespace lumox
