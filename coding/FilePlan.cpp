// A file's examination.
#include "coding/FilePlan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "text/WrtFormat.h"

namespace lumox {

FilePlan examineFile(TextContext& text, const char* name) {
    FilePlan plan;
    // Opened without blocking: a FIFO or a terminal of that name must not stop the run here.
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return plan;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return plan;
    }
    // O_NONBLOCK changes nothing for a regular file.
    FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
        return plan;
    }
    const int first = std::getc(file);
    const int second = std::getc(file);
    if (first == 'M' && second == 'Z') {
        plan.fileType = fileTypeExecutable;
    } else {
        std::rewind(file);
        plan.text = examineText(text, file);
        if (plan.text.wrtOptions > 0)
            plan.fileType = (plan.text.wrtOptions & textOnly) ? fileTypeText : fileTypeBinaryText;
    }
    std::fclose(file);
    return plan;
}

}  // namespace lumox
