// Helpers of the text-layer tests: dictionaries in a scratch directory, streams in memory,
// encoding and decoding through a fresh TextContext.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "text/ByteStream.h"
#include "text/TextContext.h"
#include "text/TextDetector.h"
#include "text/WrtDecoder.h"
#include "text/WrtEncoder.h"

namespace lumox::test {

// A temporary stream file holding `bytes`, positioned at its start.
inline FILE* streamOf(const std::string& bytes) {
    FILE* file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    return file;
}

inline std::string contentOf(FILE* file) {
    std::fflush(file);
    const long here = std::ftell(file);
    std::rewind(file);
    std::string bytes;
    for (int c = std::getc(file); c != EOF; c = std::getc(file))
        bytes.push_back(static_cast<char>(c));
    std::fseek(file, here, SEEK_SET);
    return bytes;
}

// A dictionary file: a number line, six empty charsets (unless given) and the words.
inline std::string dictionaryText(const std::vector<std::string>& words,
                                  const std::vector<std::string>& charsetLines = {}) {
    std::string text = "100\n";
    for (int i = 0; i < 12; ++i) {
        text +=
            (i < static_cast<int>(charsetLines.size()) ? charsetLines[i] : std::string()) + "\n";
    }
    for (const std::string& w : words) text += w + "\n";
    return text;
}

// The text layer's notes, one line each: the kind, then the file and charset where given.
struct RecordedNotes final : TextNotes {
    void note(const TextNote& n) override {
        static const char* const kinds[] = {"dictionaryNotOpened", "badFirstCharset",
                                            "badSecondCharset", "streamCorrupted"};
        lines.append(kinds[static_cast<int>(n.kind)]);
        if (!n.file.empty()) lines.append(" ").append(n.file);
        if (n.kind == TextNoteKind::badSecondCharset)
            lines.append(" ").append(std::to_string(n.charset));
        lines += "\n";
    }
    std::string lines;
};

// A text context whose program directory is a scratch directory, with helpers to encode and
// decode through it. Its notes are recorded for `messages()`.
struct TextHarness {
    TextHarness() {
        text.notes = &notes;
        directory = dir.path() + "/";
        text.dictionaryDirectory = directory;
    }
    TextHarness(const TextHarness&) = delete;
    TextHarness& operator=(const TextHarness&) = delete;

    void addFile(const std::string& name, const std::string& bytes) {
        writeFile(dir / name, bytes);
    }
    void addFixtureDictionary() { installFixtureDictionary(dir.path()); }

    std::string messages() const { return notes.lines; }

    // Encodes with the file's own detection, as a compression would.
    std::string encodeDetected(const std::string& input) {
        FILE* in = streamOf(input);
        detection = examineText(text, in);
        sample = sampledHistogram(text, in);
        std::string stream = encodeWith(in, static_cast<int32_t>(input.size()));
        std::fclose(in);
        return stream;
    }

    // Encodes with the given options and the dictionary file `name` (none when empty) chosen
    // as main dictionary, without detection (and with the sample as it stands).
    std::string encodeWith(const std::string& input, int32_t options, const std::string& name) {
        text.discovery.dictionaryNames.clear();
        detection.selectedShortDictionary = -1;
        detection.shortSuffixLength = 0;
        detection.selectedDictionary = name.empty() ? -1 : 0;
        if (!name.empty()) text.discovery.dictionaryNames.push_back(name);
        detection.mainSuffixLength = name.empty() ? 0 : static_cast<int32_t>(name.size()) - 18;
        detection.wrtOptions = options;
        FILE* in = streamOf(input);
        std::string stream = encodeWith(in, static_cast<int32_t>(input.size()));
        std::fclose(in);
        return stream;
    }

    std::string encodeWith(FILE* in, int32_t n) {
        FILE* out = std::tmpfile();
        encodedOptions = encodeWrt(text, detection, sample, in, out, n);
        const long end = std::ftell(out);
        std::string stream = contentOf(out).substr(0, static_cast<std::size_t>(end));
        std::fclose(out);
        return stream;
    }

    struct Decoded {
        std::string bytes;    // the bytes returned before the first -1 (at most `limit`)
        int64_t counted = 0;  // transformed bytes counted as read
    };
    // Decodes up to `limit` bytes of `stream` with a fresh decoder start.
    Decoded decode(const std::string& stream, std::size_t limit) {
        FILE* file = streamOf(stream);
        FileSource source(file);
        decoder.start(source);
        Decoded result;
        for (std::size_t i = 0; i < limit; ++i) {
            const int c = decoder.next();
            if (c < 0) break;
            result.bytes.push_back(static_cast<char>(c));
        }
        result.counted = decoder.streamBytesCounted();
        std::fclose(file);
        return result;
    }

    ScratchDir dir;
    std::string directory;
    RecordedNotes notes;
    TextContext text;
    // What the encoding uses: the last detection and its sample, or what encodeWith set.
    TextDetection detection;
    SampleHistogram sample{};
    int32_t encodedOptions = 0;  // the options the last encoded stream's header carries
    WrtDecoder decoder{text};
};

// The symbols of a stream written with one main dictionary name suffix of `suffixLength`.
inline std::string symbolsOf(const std::string& stream, int suffixLength = 1) {
    const std::size_t header = 9 + static_cast<std::size_t>(suffixLength);
    if (stream.size() < header + 4) return "";
    return stream.substr(header, stream.size() - header - 4);
}

// A stream with the given option bytes, charset, suffixes and symbols, as the writer lays it.
inline std::string makeStream(int a, int b, int sel, const std::string& shortSuffix,
                              const std::string& mainSuffix, const std::string& symbols) {
    std::string body;
    body.push_back(static_cast<char>(a));
    body.push_back(static_cast<char>(b));
    body.push_back(static_cast<char>(sel));
    body.push_back(static_cast<char>(shortSuffix.size()));
    body += shortSuffix;
    body.push_back(static_cast<char>(mainSuffix.size()));
    body += mainSuffix;
    body += symbols;
    body += std::string(4, '\0');
    const uint32_t n = static_cast<uint32_t>(body.size() + 4);
    std::string stream;
    for (int shift = 24; shift >= 0; shift -= 8)
        stream.push_back(static_cast<char>((n >> shift) & 255));
    return stream + body;
}

// Encodes with the file's own detection and decodes back, as the filter's verification does:
// expects every byte back and every stream byte counted.
struct RoundTrip {
    std::string stream;
    int32_t options = 0;
};

inline RoundTrip roundTrip(TextHarness& h, const std::string& input) {
    RoundTrip result;
    result.stream = h.encodeDetected(input);
    result.options = h.encodedOptions;
    // An empty file is never asked for a byte, so its stream is read by a call past its end.
    const auto decoded = h.decode(result.stream, input.empty() ? 1 : input.size());
    EXPECT_EQ(decoded.bytes.size(), input.size());
    EXPECT_TRUE(decoded.bytes == input)
        << "first difference at "
        << std::mismatch(decoded.bytes.begin(), decoded.bytes.end(), input.begin()).first -
               decoded.bytes.begin();
    EXPECT_EQ(decoded.counted, static_cast<int64_t>(result.stream.size()));
    return result;
}

}  // namespace lumox::test
