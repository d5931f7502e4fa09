// Printable names.
#include "app/cli/DisplayName.h"

namespace lumox {

std::string displayName(std::string_view name) {
    static constexpr char hexDigits[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(name.size());
    for (const char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte != 127) {
            shown += c;
            continue;
        }
        shown += "\\x";
        shown += hexDigits[byte >> 4];
        shown += hexDigits[byte & 15];
    }
    return shown;
}

}  // namespace lumox
