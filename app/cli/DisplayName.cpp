// Printable names.
#include "app/cli/DisplayName.h"

#include <cstddef>

namespace lumox {

namespace {

// The length of the well-formed UTF-8 sequence that starts `name` at `at`, 0 when there is none
// (a stray continuation byte, a cut sequence, an overlong form, a surrogate, beyond U+10FFFF).
std::size_t utf8SequenceLength(std::string_view name, std::size_t at) {
    const auto byte = [&](std::size_t i) {
        return at + i < name.size() ? static_cast<unsigned char>(name[at + i]) : 0u;
    };
    const unsigned lead = byte(0);
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

void appendEscaped(std::string& shown, unsigned char byte) {
    static constexpr char hexDigits[] = "0123456789abcdef";
    shown += "\\x";
    shown += hexDigits[byte >> 4];
    shown += hexDigits[byte & 15];
}

}  // namespace

std::string displayName(std::string_view name) {
    std::string shown;
    shown.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const unsigned char byte = static_cast<unsigned char>(name[at]);
        if (byte < 0x80) {
            if (byte >= 32 && byte != 127) {
                shown += name[at];
            } else {
                appendEscaped(shown, byte);
            }
            at += 1;
            continue;
        }
        const std::size_t length = utf8SequenceLength(name, at);
        // U+0080..U+009F, 0xC2 0x80..0x9F, are the C1 controls written in UTF-8.
        const bool control =
            length == 2 && byte == 0xC2 && static_cast<unsigned char>(name[at + 1]) <= 0x9F;
        if (length > 0 && !control) {
            shown.append(name, at, length);
            at += length;
            continue;
        }
        if (control) {
            appendEscaped(shown, byte);
            appendEscaped(shown, static_cast<unsigned char>(name[at + 1]));
            at += 2;
            continue;
        }
        // A byte outside a character of UTF-8 is what a terminal of an 8-bit character set sees:
        // 0x80..0x9F are its C1 controls (0x9B starts a command as ESC [ does).
        if (byte <= 0x9F) {
            appendEscaped(shown, byte);
        } else {
            shown += name[at];
        }
        at += 1;
    }
    return shown;
}

}  // namespace lumox
