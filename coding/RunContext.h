// Everything one run of the program shares: the model, the text layer and the file type.
#pragma once

#include <cstdint>
#include <string>

#include "coding/CodingNotes.h"
#include "model/ModelContext.h"
#include "text/TextContext.h"

namespace lumox {

// The code of a file's filter, coded as the first byte of its data: archives depend on each.
enum FileTypeCode : int32_t {
    fileTypePlain = 0,
    fileTypeExecutable = 2,
    fileTypeBinaryText = 3,
    fileTypeText = 4,
};

struct RunContext {
    ModelContext model;
    TextContext text;
    int32_t fileType = fileTypePlain;
    // Who hears of progress and of the transform's fate; null: nobody.
    CodingNotes* notes = nullptr;
};

}  // namespace lumox
