// The WRT decoder: turns a code stream back into the bytes of the text, one byte per call.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "text/ByteStream.h"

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
    // The decoder of `text`'s streams: their dictionaries and corruption flag.
    explicit WrtDecoder(TextContext& context) : text(context) {}
    WrtDecoder(const WrtDecoder&) = delete;
    WrtDecoder& operator=(const WrtDecoder&) = delete;

    enum class Phase {
        notStarted,  // the header has not been read
        decoding,
        finished,  // only buffered bytes remain
    };
    Phase phase = Phase::notStarted;

    // Starts afresh with the code stream in `source`, positioned at its start; the source is
    // read (and seeked, for the trailer) by this decoder alone until the next start.
    void start(FileSource& streamSource) {
        reset();
        source = &streamSource;
    }
    // Forgets the last stream, its failure too, without starting another.
    void reset() {
        source = nullptr;
        phase = Phase::notStarted;
        options = 0;
        failure = WrtDecodeFailure::none;
        bytesCounted = 0;
    }

    // The next restored byte (0..255), or -1 once the restored data have ended. The first call
    // reads the header and loads the dictionaries from the text context's directory.
    int next() {
        if (phase == Phase::decoding && stepRead < stepFill) return stepOutput[stepRead++];
        return nextSlow();
    }

    // The stream bytes this stream's decoding accounts for: header, trailer and the symbols
    // read so far. A complete decode of a well-formed stream accounts for all of them.
    int64_t streamBytesCounted() const { return bytesCounted; }

    WrtDecodeFailure lastFailure() const { return failure; }
    // The options of the stream's header, once it has been read.
    int32_t streamOptions() const { return options; }

private:
    // A held space and a 255-byte word at two bytes a character, with room to spare.
    static constexpr int stepCapacity = 520;

    int nextSlow();
    bool startStream();
    void decodeStep();
    void literal(int s);
    void putChar(int c);
    void writeByte(int x) {
        if (foldOutput && x > 127) {
            stepOutput[stepFill++] = static_cast<uint8_t>(0xC0 | (x >> 6));
            stepOutput[stepFill++] = static_cast<uint8_t>(0x80 | (x & 0x3F));
        } else {
            stepOutput[stepFill++] = static_cast<uint8_t>(x);
        }
    }
    int nextSymbol() {
        if (symbolsRead >= symbolLimit) return -1;
        symbolsRead += 1;
        bytesCounted += 1;
        return source->get();
    }

    TextContext& text;
    FileSource* source = nullptr;
    int64_t bytesCounted = 0;
    int32_t options = 0;

    int symbol = -1;
    int64_t symbolsRead = 0;
    int64_t symbolLimit = 0;
    bool heldSpace = false;
    bool capitalNext = false;
    enum class UpperRun {
        off,
        armed,   // by upperMark: the next letter starts a run of capitals
        inside,  // a run of capitals, until a byte that is no letter
    };
    UpperRun upperRun = UpperRun::off;
    bool foldOutput = false;
    bool useWords = false;
    std::array<uint8_t, 256> wordBuffer{};
    std::array<uint8_t, stepCapacity> stepOutput{};
    int stepFill = 0;
    int stepRead = 0;
    WrtDecodeFailure failure = WrtDecodeFailure::none;
};

}  // namespace lumox
