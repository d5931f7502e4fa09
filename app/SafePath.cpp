// Safe extraction paths.
#include "app/SafePath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lumox {

ExtractionPath extractionPath(const std::string& storedName) {
    ExtractionPath result;
    std::size_t start = 0;
    while (start < storedName.size() && storedName[start] == '/') ++start;
    result.strippedRoot = start > 0;
    result.path = storedName.substr(start);
    std::size_t begin = 0;
    while (begin <= result.path.size()) {
        std::size_t end = result.path.find('/', begin);
        if (end == std::string::npos) end = result.path.size();
        if (result.path.compare(begin, end - begin, "..") == 0) result.refused = true;
        begin = end + 1;
    }
    if (result.path.empty()) result.refused = true;
    return result;
}

FILE* createNewFile(const std::string& path) {
    for (std::size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string parent = path.substr(0, slash);
        if (parent.empty()) continue;
        if (mkdir(parent.c_str(), 0777) != 0 && errno != EEXIST) return nullptr;
    }
    return createExclusively(path);
}

FILE* createExclusively(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) close(fd);
    return file;
}

}  // namespace lumox
