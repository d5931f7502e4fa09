// The directory of the running program, and where its dictionaries lie.
#pragma once

#include <string>

namespace lumox {

// Where an installation keeps the program's data, relative to the program's directory.
constexpr const char* installedDataDirectory = "../share/lumox/";

// The directory of /proc/self/exe with its trailing '/'; empty when it cannot be had.
std::string executableDirectory();

// executableDirectory(), or empty when it is longer than 256 characters (the text layer holds
// dictionary paths in 255).
std::string programDirectory();

// The directory that holds the dictionary `dictionaryName`, with its trailing '/': the
// program's own directory (a build tree) or, when that lacks it, the installed data directory
// relative to it. The program's directory when neither holds it.
std::string dictionaryDirectory(const char* dictionaryName);

}  // namespace lumox
