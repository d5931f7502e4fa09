// Per-file console output.
#include "coding/Console.h"

#include <cstdio>

namespace lumox {

void showProgress(int32_t i) {
    if (i > 0 && (i & 0x3FFF) == 0) {
        std::printf("%10d \b\b\b\b\b\b\b\b\b\b\b", i);
        std::fflush(stdout);
    }
}

}  // namespace lumox
