// What the text transform reports (a dictionary it cannot use, a corrupt stream), for app/ to
// show. The text layer only calls; it never prints.
#pragma once

#include <string>

namespace lumox {

enum class TextNoteKind {
    dictionaryNotOpened,  // `file` cannot be opened (or names another directory)
    badFirstCharset,      // `file`: the first charset's two lines differ in length
    badSecondCharset,     // `file`: charset `charset`'s two lines differ from each other or
                          // from the first charset's
    streamCorrupted,      // a header no writer makes, or a word code that names no word
};

struct TextNote {
    TextNoteKind kind;
    std::string file;
    int charset = 0;
};

class TextNotes {
public:
    virtual ~TextNotes() = default;
    virtual void note(const TextNote& note) = 0;
};

// Passes the note on; `notes` may be null (nobody watches).
inline void tell(TextNotes* notes, TextNoteKind kind, const std::string& file = {},
                 int charset = 0) {
    if (notes != nullptr) notes->note(TextNote{kind, file, charset});
}

}  // namespace lumox
