// Chooses a file's filter: executables by their "MZ" start, text through the detector.
#include "coding/FilterSelector.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "coding/PlainFilter.h"
#include "coding/WrtFilter.h"
#include "text/TextDetector.h"

namespace lumox {

// Files that cannot be opened, and anything that is not a regular file (a device could be
// read forever), are plain.
int32_t examineFile(RunContext& run, const char* name) {
    int32_t fileType = fileTypePlain;
    // Opened without blocking: a FIFO or a terminal of that name must not stop the run here.
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fileType;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return fileType;
    }
    // O_NONBLOCK changes nothing for a regular file.
    FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
        return fileType;
    }
    const int first = std::getc(file);
    const int second = std::getc(file);
    if (first == 'M' && second == 'Z') {
        fileType = fileTypeExecutable;
    } else {
        std::rewind(file);
        // Text detection: every file it reports as text is tried through the WRT filter,
        // typed 4 when the options keep textOnly (the detector always leaves it set), else 3.
        if (examineText(run.text, file) > 0) {
            fileType = (run.text.wrtOptions & textOnly) ? fileTypeText : fileTypeBinaryText;
        }
    }
    std::fclose(file);
    return fileType;
}

std::unique_ptr<Filter> makeFilter(RunContext& run, int32_t fileType) {
    if (fileType == fileTypeText || fileType == fileTypeBinaryText) {
        return std::make_unique<WrtFilter>(run);
    }
    return std::make_unique<PlainFilter>(run);
}

}  // namespace lumox
