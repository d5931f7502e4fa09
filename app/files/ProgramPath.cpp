// The directory of the running program and of its dictionaries.
#include "app/files/ProgramPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace lumox {

namespace {

// Dictionary paths are this directory, "./" and a name, held in 255 characters.
constexpr std::size_t maxDirectoryLength = 256;

}  // namespace

std::string executableDirectory() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    // readlink writes no terminating null, so the string is built from the returned length.
    const std::string full(path, static_cast<std::size_t>(length));
    const std::size_t slash = full.rfind('/');
    if (slash == std::string::npos) return "";
    return full.substr(0, slash + 1);
}

std::string programDirectory() {
    std::string directory = executableDirectory();
    if (directory.size() > maxDirectoryLength) return "";
    return directory;
}

std::vector<std::string> installationDirectories(const std::string& programDirectory) {
    // An empty directory would make the second entry "../share/lumox/", relative to wherever the
    // user happens to be.
    if (programDirectory.empty()) return {};
    return {programDirectory, programDirectory + installedDataDirectory};
}

std::string dictionaryDirectory(const char* dictionaryName) {
    const std::string program = programDirectory();
    for (const std::string& directory : installationDirectories(program)) {
        struct stat info;
        // The length is checked again because the installed directory is 15 characters longer: a
        // program directory of 250 passes programDirectory(), but its second candidate has 265 and
        // is skipped.
        if (directory.size() <= maxDirectoryLength &&
            stat((directory + dictionaryName).c_str(), &info) == 0)
            return directory;
    }
    // Also reached with an empty `program`, when there was nothing to search.
    return program;
}

}  // namespace lumox
