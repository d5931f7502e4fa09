// Name lines from standard input.
#include "app/cli/NameInput.h"

#include "app/archive/ArchiveFormat.h"

namespace lumox {

bool readNameLine(FILE* in, std::string& name) {
    name.clear();
    for (;;) {
        const int c = getc_unlocked(in);
        // As for the archive's own lines: 0x1A ends the input (a line it cuts is lost), CR is
        // dropped.
        if (c == listTerminator) return false;
        if (c == EOF) return !name.empty();
        if (c == '\n') return true;
        if (c == '\r') continue;
        if (name.size() < maxNameLineKept) name += static_cast<char>(c);
    }
}

}  // namespace lumox
