// The directory of the running program, and where its dictionaries lie.
#pragma once

#include <string>
#include <vector>

namespace lumox {

// Where an installation keeps the program's data, relative to the program's directory.
constexpr const char* installedDataDirectory = "../share/lumox/";

// The directory of /proc/self/exe with its trailing '/'; empty when it cannot be had.
std::string executableDirectory();

// executableDirectory(), or empty when it is longer than 256 characters (the text layer holds
// dictionary paths in 255).
std::string programDirectory();

// Where the program's dictionaries may lie, in the order they are looked for: the program's own
// directory (a build tree), then the installed data directory relative to it. Each ends with
// '/'; none when the program's directory is not known.
std::vector<std::string> installationDirectories(const std::string& programDirectory);

// The first of installationDirectories(programDirectory()) that holds the dictionary
// `dictionaryName`; the program's directory when neither does.
std::string dictionaryDirectory(const char* dictionaryName);

}  // namespace lumox
