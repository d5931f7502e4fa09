// Everything one run of the program shares: the model and the text layer, and who hears of the
// coding's progress.
#pragma once

#include "coding/CodingNotes.h"
#include "coding/FileType.h"
#include "model/ModelContext.h"
#include "text/TextContext.h"

namespace lumox {

struct RunContext {
    ModelContext model;
    TextContext text;
    // Who hears of progress and of the transform's fate; null: nobody.
    CodingNotes* notes = nullptr;
};

}  // namespace lumox
