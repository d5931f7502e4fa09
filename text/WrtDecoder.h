// The WRT decoder: turns a code stream back into the bytes of the text, one byte per call.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "text/WrtByteSource.h"

namespace lumox {

struct TextContext;

// Why a stream did not decode to its end.
enum class WrtDecodeFailure {
    none,
    badLength,    // N cannot hold the header and the trailer: the stream's extent is unknown
    badHeader,    // option bytes or charset no writer produces, or a trailer beyond the stream
    dictionary,   // a dictionary named in the header could not be loaded
    badWordCode,  // a word code named no held word
    earlierCorruption,  // an earlier stream of the run was corrupt: this one ends early
};

class WrtDecoder {
public:
    // 0: the stream has not been started; 1: decoding; 2: finished, only buffered bytes remain.
    int32_t phase = 0;

    // Starts afresh with the next stream (a new filter).
    void reset() {
        phase = 0;
        failure = WrtDecodeFailure::none;
    }

    // The next restored byte (0..255), or -1 once the restored data have ended. The first call
    // reads the header from source.codeStream() (at its start) and loads the dictionaries from
    // `programDirectory` (with its trailing '/').
    int decode(TextContext& text, WrtByteSource& source, const std::string& programDirectory) {
        if (phase == 1 && stepRead < stepFill) return stepOutput[stepRead++];
        return decodeSlow(text, source, programDirectory);
    }

    WrtDecodeFailure lastFailure() const { return failure; }

private:
    // A held space and a 255-byte word at two bytes a character, with room to spare.
    static constexpr int stepCapacity = 520;

    int decodeSlow(TextContext& text, WrtByteSource& source, const std::string& directory);
    bool startStream(TextContext& text, WrtByteSource& source, const std::string& directory);
    void decodeStep(TextContext& text, WrtByteSource& source);
    void literal(TextContext& text, WrtByteSource& source, int s);
    void putChar(int c);
    void writeByte(int x) {
        if (foldOutput && x > 127) {
            stepOutput[stepFill++] = static_cast<uint8_t>(0xC0 | (x >> 6));
            stepOutput[stepFill++] = static_cast<uint8_t>(0x80 | (x & 0x3F));
        } else {
            stepOutput[stepFill++] = static_cast<uint8_t>(x);
        }
    }
    int nextSymbol(WrtByteSource& source) {
        if (symbolsRead >= symbolLimit) return -1;
        symbolsRead += 1;
        return source.readSymbol();
    }

    int symbol = -1;
    int64_t symbolsRead = 0;
    int64_t symbolLimit = 0;
    bool heldSpace = false;
    bool capitalNext = false;
    int upperRun = 0;  // 0 off, 2 armed by upperMark, 1 inside a run of capitals
    bool foldOutput = false;
    bool useWords = false;
    std::array<uint8_t, 256> wordBuffer{};
    std::array<uint8_t, stepCapacity> stepOutput{};
    int stepFill = 0;
    int stepRead = 0;
    WrtDecodeFailure failure = WrtDecodeFailure::none;
};

}  // namespace lumox
