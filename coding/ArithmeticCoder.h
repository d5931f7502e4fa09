// Binary arithmetic coder over a 32-bit range without carry propagation; level 0 passes bytes.
#pragma once

#include <cstdint>
#include <cstdio>

#include "model/BitPredictor.h"
#include "model/ModelContext.h"

namespace lumox {

enum class CoderMode : int32_t { compress = 0, decompress = 1 };

class ArithmeticCoder {
public:
    // In decompress mode above level 0 the constructor reads the first 4 bytes of the stream.
    ArithmeticCoder(ModelContext& model, CoderMode mode, FILE* file);

    // Codes `bit` (compress) or decodes one (decompress, the argument is ignored); level > 0.
    int codeBit(int bit) {
        const uint32_t probability = static_cast<uint32_t>(predictor.probability);
        const uint32_t p = probability < 2048 ? probability + 1 : probability;
        const uint32_t range = high - low;
        const uint32_t mid = low + (range >> 12) * p + (((range & 0xFFF) * p) >> 12);
        if (mode == CoderMode::decompress) bit = window <= mid ? 1 : 0;
        model.state.lastBit = bit;
        if (bit) {
            high = mid;
        } else {
            low = mid + 1;
        }
        predictor.update();
        while (((low ^ high) & 0xFF000000u) == 0) {
            if (mode == CoderMode::compress) putc_unlocked(static_cast<int>(high >> 24), file);
            low <<= 8;
            high = (high << 8) + 255;
            if (mode == CoderMode::decompress) window = (window << 8) + (readByte() & 255);
        }
        return bit;
    }

    void compressByte(int c) {
        if (model.level == 0) {
            putc_unlocked(c, file);
            return;
        }
        for (int i = 7; i >= 0; --i) codeBit((c >> i) & 1);
    }

    // 0..255; at level 0 also -1 at the end of the file.
    int decompressByte() {
        if (model.level == 0) return getc_unlocked(file);
        int c = 0;
        for (int i = 0; i < 8; ++i) c = 2 * c + codeBit(0);
        return c;
    }

    // One byte (the top of `low`) at levels above 0 in compress mode; nothing otherwise.
    void flush();

    FILE* stream() const { return file; }
    BitPredictor& bitPredictor() { return predictor; }
    uint32_t lowBound() const { return low; }
    uint32_t highBound() const { return high; }
    uint32_t windowValue() const { return window; }

private:
    int readByte() { return getc_unlocked(file); }

    BitPredictor predictor;
    ModelContext& model;
    CoderMode mode;
    FILE* file;
    uint32_t low = 0;
    uint32_t high = 0xFFFFFFFFu;
    uint32_t window = 0;
};

}  // namespace lumox
