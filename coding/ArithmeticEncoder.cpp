// The encoder's flush; the per-bit work is inline in the header.
#include "coding/ArithmeticEncoder.h"

namespace lumox {

void ArithmeticEncoder::flush() { output.put(static_cast<int>(interval.low >> 24)); }

}  // namespace lumox
