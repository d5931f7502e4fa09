// The text detector.
#include "text/TextDetector.h"

#include <array>
#include <string_view>

#include "text/TextContext.h"

namespace lumox {

namespace {

bool isAsciiLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A sample with more than S / 25 non-text bytes is not text: the options drop textOnly and
// punctuationSpacing, and the hits must be twice as many to keep the dictionary.
constexpr int64_t nonTextShare = 25;

// The byte statistics and the word buffer of one detection.
struct Sample {
    // The sampled bytes after UTF-8 folding (sampledHistogram).
    SampleHistogram histogram{};
    // Words are looked up among the probe words (into the discovery's hits) only when the
    // dictionaries are being chosen.
    bool countsWords = true;
    std::array<int64_t, 256> lastPosition{};
    std::array<int32_t, 1024> distanceCount{};
    int32_t bestDistance = 0;
    int32_t tags = 0;
    int32_t nonText = 0;
    int32_t controlBytes = 0;  // below 32, other than tab, line feed and carriage return
    int32_t marksAfterLetter = 0;
    int32_t marksAfterNonLetter = 0;
    int previous = 0;
    bool highByte = false;
    std::array<char, 1024> word{};
    int32_t wordLength = 0;
};

void lookUpWord(DictionaryDiscovery& discovery, Sample& sample) {
    const std::string_view word(sample.word.data(), static_cast<std::size_t>(sample.wordLength));
    sample.wordLength = 0;
    if (!sample.countsWords) return;
    const auto [first, last] = discovery.probeWords.equal_range(word);
    for (auto it = first; it != last; ++it) {
        const int32_t index = it->second / probeValueStride;
        if (index >= 0 && index < maxDictionaryFiles) discovery.dictionaryHits[index] += 1;
    }
}

// Samples with `letters` as the bytes beyond ASCII that make words, into the sample and the
// options (utf8Fold is dropped at a high byte that cannot be folded). Which bytes are read, and
// so the histogram, does not depend on `letters`: a letter and any other byte but CR and LF
// are followed alike, and the dictionaries' letters are bytes above 0x20.
void sampleBlocks(TextContext& text, FILE* file, int64_t size, int32_t a, int32_t b,
                  const std::array<uint8_t, 256>& letters, Sample& sample, int32_t& options) {
    DictionaryDiscovery& discovery = text.discovery;
    const WrtDictionary& dictionary = text.dictionary;
    for (int32_t g = 0; g < b; ++g) {
        const int64_t offset = g * (size / b);
        std::fseek(file, static_cast<long>(offset), SEEK_SET);
        int64_t position = offset + 1;
        int t = getc_unlocked(file);
        for (int32_t step = 0; step < a && t != EOF; ++step) {
            if (t > 127) {
                sample.highByte = true;
                if (options & utf8Fold) {
                    if (t == 0xC2 || t == 0xC3) {
                        // The second byte of a pair does not move the position; one that does not
                        // fit is lost from the statistics.
                        const int u = getc_unlocked(file);
                        if (u >= 0x80 && u <= 0xBF) {
                            t = (t - 0xC2) * 64 + u;
                        } else {
                            options &= ~utf8Fold;
                        }
                    } else {
                        options &= ~utf8Fold;
                    }
                }
            }
            uint16_t& sampled = sample.histogram[t];
            if (sampled != UINT16_MAX) sampled += 1;
            if (t != sample.previous) {
                // A block whose reads ran past the next block's start can see d below 0.
                const int64_t d = position - sample.lastPosition[t];
                sample.lastPosition[t] = position;
                if (d >= 0 && d < 1024) {
                    const int32_t count = ++sample.distanceCount[d];
                    if (count > sample.distanceCount[sample.bestDistance]) {
                        sample.bestDistance = static_cast<int32_t>(d);
                    }
                }
            }
            const bool control = t < 32 && t != 9 && t != 10 && t != 13;
            if (control || (t > 127 && !letters[t])) sample.nonText += 1;
            if (control) sample.controlBytes += 1;
            if (t == '<' || t == '>') sample.tags += 1;
            if (letters[t] || isAsciiLetter(t)) {
                const int folded = foldToLower(dictionary, t);
                sample.word[sample.wordLength++] = static_cast<char>(folded);
                if (sample.wordLength == 1023) lookUpWord(discovery, sample);
                sample.previous = folded;
                t = getc_unlocked(file);
                position += 1;
                continue;
            }
            if (sample.wordLength > 0) lookUpWord(discovery, sample);
            if (t == '\r') {
                t = getc_unlocked(file);
                position += 1;
            }
            if (t == '\n') {
                // The byte after a line feed (after one leading space) enters no statistic.
                int skipped = getc_unlocked(file);
                position += 1;
                if (skipped == ' ') {
                    getc_unlocked(file);
                    position += 1;
                }
                sample.previous = '\n';
            } else {
                if (t > 32) {
                    if (isAsciiLetter(sample.previous)) {
                        sample.marksAfterLetter += 1;
                    } else {
                        sample.marksAfterNonLetter += 1;
                    }
                }
                sample.previous = t;
            }
            t = getc_unlocked(file);
            position += 1;
        }
    }
}

// The main-kind (or short-kind) index with the greatest share of the hits: the share is a
// double compared, strictly greater, against the best so far kept as a float, so of two equal
// shares that a float cannot hold exactly the later one wins. -1 when none has hits.
int32_t chooseDictionary(const DictionaryDiscovery& discovery, bool shortKind, int32_t favoured) {
    int64_t total = 0;
    for (int32_t i = 0; i < discovery.dictionaryCount; ++i) {
        if (DictionaryDiscovery::isShortKind(discovery.dictionaryNames[i]) == shortKind) {
            total += discovery.dictionaryHits[i];
        }
    }
    int32_t chosen = -1;
    float best = 0.0f;
    for (int32_t i = 0; i < discovery.dictionaryCount; ++i) {
        if (DictionaryDiscovery::isShortKind(discovery.dictionaryNames[i]) != shortKind) continue;
        const int32_t hits = discovery.dictionaryHits[i];
        if (hits <= 0) continue;
        const double factor = (shortKind && i == favoured) ? 150.0 : 100.0;
        const double share = hits * factor / static_cast<double>(total);
        if (share > static_cast<double>(best)) {
            best = static_cast<float>(share);
            chosen = i;
        }
    }
    return chosen;
}

// A main dictionary found after the first one (another language's) is chosen only where the
// sample reads as text of its language; anywhere else the file is detected as if that
// dictionary were not there, so that installing one changes nothing for other files: not the
// choice, and not the letters (its charset's bytes would otherwise make words and text bytes
// of a binary's high bytes and move its options). The first main dictionary keeps the plain
// rule of the most hits. Text is told by its control bytes, not by the non-text count, which
// also counts accented letters that the UTF-8 folding has made single bytes (a few percent of
// a French text, close to the S / 25 limit). Measured on samples of 51200 bytes (21504 for
// obj1): hits of the chosen dictionary, of the first (English), and control bytes:
// - text in the six languages (manual pages, fortunes, the Debian Reference and FAQ, and the
//   Debian Edu manual as text and as HTML): 1658 to 4424 hits (3.2% to 8.6% of the sample),
//   1.52 (Portuguese HTML) to 22 times the English dictionary's, at most 1 control byte;
// - English prose and source of the test corpus: every other dictionary at most 0.84 of the
//   English one (bib: 1871 Italian, 2225 English);
// - the corpus's binaries (obj1, obj2, geo, pic, ptt5, kennedy.xls, sum): up to 3906 hits
//   (geo) and up to 56 times the English dictionary's (pic: 113 against 2), but 25% to 86%
//   control bytes.
constexpr int64_t laterHitsPerSample = 40;   // at least S / (40 F) hits
constexpr int64_t laterMarginNumerator = 5;  // and at least 5/4 of the first's hits
constexpr int64_t laterMarginDenominator = 4;

bool laterDictionaryFits(const DictionaryDiscovery& discovery, int32_t chosen, int32_t first,
                         const Sample& sample, int64_t sampleSize, int64_t tagFactor) {
    const int64_t hits = discovery.dictionaryHits[chosen];
    const int64_t firstHits = first >= 0 ? discovery.dictionaryHits[first] : 0;
    return sample.controlBytes <= sampleSize / nonTextShare &&
           hits * laterHitsPerSample * tagFactor >= sampleSize &&
           hits * laterMarginDenominator >= firstHits * laterMarginNumerator;
}

// Where a file is sampled: `count` blocks of `steps` reads, spread over its `size` bytes; one
// block of the whole file when it is smaller than the blocks.
struct SampleShape {
    int64_t size = 0;
    int64_t steps = 0;
    int64_t count = 0;
};

SampleShape sampleShapeOf(FILE* file, int64_t blockSize, int64_t blockCount) {
    std::fseek(file, 0, SEEK_END);
    SampleShape shape{std::ftell(file), blockSize, blockCount};
    if (shape.steps * shape.count > shape.size) {
        shape.steps = shape.size;
        shape.count = 1;
    }
    return shape;
}

void sampleFile(TextContext& text, FILE* file, const SampleShape& shape,
                const std::array<uint8_t, 256>& letters, Sample& sample, int32_t& options,
                bool countWords = true) {
    if (countWords) text.discovery.dictionaryHits.fill(0);
    sample = Sample{};
    sample.countsWords = countWords;
    if (shape.count > 0) {
        sampleBlocks(text, file, shape.size, static_cast<int32_t>(shape.steps),
                     static_cast<int32_t>(shape.count), letters, sample, options);
    }
    std::rewind(file);
}

int64_t tagFactorOf(const Sample& sample, int64_t sampleSize) {
    const int64_t q = sampleSize / 25;
    return sample.tags > q && q > 0 ? sample.tags / q + 1 : 1;
}

}  // namespace

TextDetection detectText(TextContext& text, FILE* file, int32_t blockSize, int32_t blockCount,
                         int32_t startOptions) {
    DictionaryDiscovery& discovery = text.discovery;
    TextDetection d;
    d.wrtOptions = startOptions;

    const SampleShape shape = sampleShapeOf(file, blockSize, blockCount);
    const int64_t sampleSize = shape.steps * shape.count;
    Sample sample;
    sampleFile(text, file, shape, discovery.letterMark, sample, d.wrtOptions);
    const int64_t tagFactor = tagFactorOf(sample, sampleSize);

    // Choosing the dictionaries.
    d.selectedDictionary = chooseDictionary(discovery, false, -1);
    const int32_t first = discovery.firstMainDictionary();
    const bool later = d.selectedDictionary >= 0 && d.selectedDictionary != first;
    if (!later || !laterDictionaryFits(discovery, d.selectedDictionary, first, sample, sampleSize,
                                       tagFactor)) {
        if (discovery.baseLetterMark != discovery.letterMark) {
            d.wrtOptions = startOptions;
            sampleFile(text, file, shape, discovery.baseLetterMark, sample, d.wrtOptions);
        }
        for (int32_t i = 0; i < discovery.dictionaryCount; ++i) {
            if (i != first && !DictionaryDiscovery::isShortKind(discovery.dictionaryNames[i]))
                discovery.dictionaryHits[i] = 0;
        }
        d.selectedDictionary = chooseDictionary(discovery, false, -1);
    }
    if (!sample.highByte) d.wrtOptions &= ~utf8Fold;
    d.selectedShortDictionary = chooseDictionary(discovery, true, text.previousShortDictionary);
    auto hitsOf = [&](int32_t i) -> int64_t { return i >= 0 ? discovery.dictionaryHits[i] : 0; };
    if (d.selectedShortDictionary >= 0) {
        const int64_t shortHits = hitsOf(d.selectedShortDictionary);
        // Its words come first and push the main dictionary's back, so it must clearly
        // out-hit the main one, and in a sample that reads as text (see laterDictionaryFits).
        if (shortHits < sampleSize / (82 * tagFactor) || shortHits < 10 ||
            sample.controlBytes > sampleSize / nonTextShare) {
            d.selectedShortDictionary = -1;
        } else if (d.selectedDictionary >= 0 &&
                   hitsOf(d.selectedDictionary) * laterMarginNumerator >
                       shortHits * laterMarginDenominator) {
            d.selectedShortDictionary = -1;
        }
    }
    text.previousShortDictionary = d.selectedShortDictionary;
    const int64_t chosenHits = hitsOf(d.selectedDictionary) + hitsOf(d.selectedShortDictionary);
    d.sampledProbeHits = chosenHits;
    auto suffixLength = [&](int32_t i, int32_t fixedPart) -> int32_t {
        if (i < 0) return 0;
        const int32_t length =
            static_cast<int32_t>(discovery.dictionaryNames[i].size()) - fixedPart;
        return length > 0 ? length : 0;
    };
    d.mainSuffixLength = suffixLength(d.selectedDictionary, mainPrefixLength + extensionLength);
    d.shortSuffixLength =
        suffixLength(d.selectedShortDictionary, shortPrefixLength + extensionLength);

    // Options.
    int64_t threshold = sampleSize;
    if (sample.nonText > sampleSize / nonTextShare) {
        d.wrtOptions &= ~(textOnly | punctuationSpacing);
        threshold = 2 * sampleSize;
    }
    if ((d.mainSuffixLength <= 0 && d.shortSuffixLength <= 0) ||
        chosenHits < threshold / (104 * tagFactor) || chosenHits < 25) {
        d.wrtOptions &= ~useDictionary;
    }
    if (sample.marksAfterLetter < 2 * sample.marksAfterNonLetter) {
        d.wrtOptions &= ~punctuationSpacing;
    }
    if ((d.wrtOptions & useDictionary) == 0) d.wrtOptions = 0;
    const int64_t dominance =
        static_cast<int64_t>(sample.bestDistance) * sample.distanceCount[sample.bestDistance];
    if (dominance > 65536 && (d.wrtOptions & textOnly) == 0) {
        d.wrtOptions = detectionFloorOptions;
    } else {
        d.wrtOptions |= detectionFloorOptions;
    }
    return d;
}

TextDetection examineText(TextContext& text, FILE* file) {
    text.dictionary.minPartialLength = defaultMinPartialLength;
    if (text.discovery.probeWords.empty()) {
        text.discovery.discoverDictionaries(text.dictionary, text.dictionaryBase(),
                                            dictionaryPattern);
    }
    return detectText(text, file, detectionBlockSize, detectionBlockCount);
}

SampleHistogram sampledHistogram(TextContext& text, FILE* file) {
    Sample sample;
    int32_t options = detectionStartOptions;
    sampleFile(text, file, sampleShapeOf(file, detectionBlockSize, detectionBlockCount),
               text.discovery.letterMark, sample, options, false);
    return sample.histogram;
}

}  // namespace lumox
