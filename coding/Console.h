// Per-file console output shared by the coding pipeline and the driver.
#pragma once

#include <cstdint>

namespace lumox {

// The progress counter: at every multiple of 16384 bytes (never at 0) the count, right-aligned in
// 10 columns, a space and 11 backspaces, so the next counter or the line's final message
// overwrites it. Standard output is flushed only then.
void showProgress(int32_t i);

}  // namespace lumox
