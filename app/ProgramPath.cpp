// The directory of the running program.
#include "app/ProgramPath.h"

#include <unistd.h>

namespace lumox {

std::string programDirectory() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    std::string full(path, static_cast<std::size_t>(length));
    const std::size_t slash = full.rfind('/');
    if (slash == std::string::npos) return "";
    std::string directory = full.substr(0, slash + 1);
    // Dictionary paths are this directory, "./" and a name, held in 255 characters.
    constexpr std::size_t maxDirectoryLength = 256;
    if (directory.size() > maxDirectoryLength) return "";
    return directory;
}

}  // namespace lumox
