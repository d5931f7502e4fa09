// Chooses a file's filter: executables by their "MZ" start, text through the detector.
#include "coding/FilterSelector.h"

#include <sys/stat.h>

#include <cstdio>

#include "coding/PlainFilter.h"
#include "coding/WrtFilter.h"
#include "text/TextDetector.h"

namespace lumox {

namespace {

// Examines a named file and sets run.fileType. Files that cannot be opened, and anything that
// is not a regular file (a device could be read forever), are plain.
void examineFile(RunContext& run, const char* name) {
    run.fileType = fileTypePlain;
    FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return;
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(file);
        return;
    }
    const int first = std::getc(file);
    const int second = std::getc(file);
    if (first == 'M' && second == 'Z') {
        run.fileType = fileTypeExecutable;
    } else {
        std::rewind(file);
        // Text detection: every file it reports as text is tried through the WRT filter,
        // typed 4 when the options keep textOnly (the detector always leaves it set), else 3.
        if (examineText(run.text, file, run.programDirectory) > 0) {
            run.fileType = (run.text.wrtOptions & textOnly) ? fileTypeText : fileTypeBinaryText;
        }
    }
    std::fclose(file);
}

}  // namespace

std::unique_ptr<Filter> selectFilter(RunContext& run, const char* name, ArithmeticCoder* coder) {
    if (name != nullptr) examineFile(run, name);
    if (coder == nullptr) return nullptr;
    if (run.fileType == fileTypeText || run.fileType == fileTypeBinaryText) {
        return std::make_unique<WrtFilter>(run, coder);
    }
    return std::make_unique<PlainFilter>(run, coder);
}

}  // namespace lumox
