// What a file's examination decides before it is listed: the FileType it is tried as and, for
// text, what detection chose. A value that travels with the file's list entry to its coding.
#pragma once

#include <cstdint>

#include "coding/FileType.h"
#include "text/TextContext.h"
#include "text/TextDetector.h"

namespace lumox {

struct FilePlan {
    int32_t fileType = fileTypePlain;
    TextDetection text;  // for the text types
};

// Examines a named file: "MZ" at its start makes it an executable; any other regular file that
// can be read goes through the text detector, which always reports text, and is typed 4 when the
// options keep textOnly (the detector always leaves it set), else 3; what cannot be opened, and
// anything that is not a regular file (a device could be read for ever), is plain.
FilePlan examineFile(TextContext& text, const char* name);

}  // namespace lumox
