// Construction and flush of the arithmetic coder; the per-bit work is inline in the header.
#include "coding/ArithmeticCoder.h"

namespace lumox {

ArithmeticCoder::ArithmeticCoder(ModelContext& modelContext, CoderMode coderMode, FILE* stream)
    : predictor(modelContext), model(modelContext), mode(coderMode), file(stream) {
    if (model.level > 0 && mode == CoderMode::decompress) {
        // A stream shorter than 4 bytes reads as if padded with 255, like every read past its end.
        for (int i = 0; i < 4; ++i) window = (window << 8) + (readByte() & 255);
    }
}

void ArithmeticCoder::flush() {
    if (model.level > 0 && mode == CoderMode::compress) std::putc(static_cast<int>(low >> 24), file);
}

}  // namespace lumox
