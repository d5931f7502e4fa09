// Names as they are printed: a file name may hold any byte but '/' and NUL, and a terminal
// acts on control bytes (ESC sequences can rewrite the screen, set its title or worse).
#pragma once

#include <string>
#include <string_view>

namespace lumox {

// `name` with every control character written as "\x" and two lower-case hex digits per byte:
// the bytes below 32 and 127 ("\x1b"), the C1 controls U+0080..U+009F in UTF-8 ("\xc2\x9b"),
// and the bytes 0x80..0x9F outside a well-formed UTF-8 character ("\x9b"). All other bytes,
// UTF-8 characters and stray bytes of 0xA0 and up (Latin-1 letters) included, as they are.
std::string displayName(std::string_view name);

}  // namespace lumox
