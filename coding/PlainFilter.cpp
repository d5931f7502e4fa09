// The filter that changes nothing.
#include "coding/PlainFilter.h"

namespace lumox {

void PlainFilter::encode(FILE* in, int32_t n) {
    for (int32_t i = 0; i < n; ++i) putc_unlocked(getc_unlocked(in) & 255, transformed);
}

}  // namespace lumox
