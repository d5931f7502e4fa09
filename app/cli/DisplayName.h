// Names as they are printed: a file name may hold any byte but '/' and NUL, and a terminal
// acts on control bytes (ESC sequences can rewrite the screen, set its title or worse).
#pragma once

#include <string>
#include <string_view>

namespace lumox {

// `name` with every byte below 32 and the byte 127 written as "\x" and two lower-case hex
// digits ("\x1b"); all other bytes, UTF-8 included, as they are.
std::string displayName(std::string_view name);

}  // namespace lumox
