// The text detector.
#include "text/TextDetector.h"

#include <array>
#include <string_view>

#include "text/TextContext.h"

namespace lumox {

namespace {

bool isAsciiLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The byte statistics and the word buffer of one detection.
struct Sample {
    std::array<int64_t, 256> lastPosition{};
    std::array<int32_t, 1024> distanceCount{};
    int32_t bestDistance = 0;
    int32_t tags = 0;
    int32_t nonText = 0;
    int32_t marksAfterLetter = 0;
    int32_t marksAfterNonLetter = 0;
    int previous = 0;
    bool highByte = false;
    std::array<char, 1024> word{};
    int32_t wordLength = 0;
};

void lookUpWord(DictionaryDiscovery& discovery, Sample& sample) {
    const std::string_view word(sample.word.data(), static_cast<std::size_t>(sample.wordLength));
    const auto [first, last] = discovery.probeWords.equal_range(word);
    for (auto it = first; it != last; ++it) {
        const int32_t index = it->second / probeValueStride;
        if (index >= 0 && index < maxDictionaryFiles) discovery.dictionaryHits[index] += 1;
    }
    sample.wordLength = 0;
}

void sampleBlocks(TextContext& text, FILE* file, int64_t size, int32_t a, int32_t b,
                  Sample& sample) {
    DictionaryDiscovery& discovery = text.discovery;
    WrtDictionary& dictionary = text.dictionary;
    for (int32_t g = 0; g < b; ++g) {
        const int64_t offset = g * (size / b);
        std::fseek(file, static_cast<long>(offset), SEEK_SET);
        int64_t position = offset + 1;
        int t = getc_unlocked(file);
        for (int32_t step = 0; step < a && t != EOF; ++step) {
            if (t > 127) {
                sample.highByte = true;
                if (text.wrtOptions & utf8Fold) {
                    if (t == 0xC2 || t == 0xC3) {
                        // The second byte of a pair does not move the position; one that does not
                        // fit is lost from the statistics.
                        const int u = getc_unlocked(file);
                        if (u >= 0x80 && u <= 0xBF) {
                            t = (t - 0xC2) * 64 + u;
                        } else {
                            text.wrtOptions &= ~utf8Fold;
                        }
                    } else {
                        text.wrtOptions &= ~utf8Fold;
                    }
                }
            }
            dictionary.byteHistogram[t] += 1;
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
            if ((t < 32 && t != 9 && t != 10 && t != 13) || (t > 127 && !discovery.letterMark[t])) {
                sample.nonText += 1;
            }
            if (t == '<' || t == '>') sample.tags += 1;
            if (discovery.letterMark[t] || isAsciiLetter(t)) {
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

}  // namespace

int32_t detectText(TextContext& text, FILE* file, int32_t blockSize, int32_t blockCount) {
    DictionaryDiscovery& discovery = text.discovery;
    discovery.dictionaryHits.fill(0);
    text.dictionary.byteHistogram.fill(0);
    Sample sample;

    std::fseek(file, 0, SEEK_END);
    const int64_t size = std::ftell(file);
    int64_t a = blockSize;
    int64_t b = blockCount;
    if (a * b > size) {
        a = size;
        b = 1;
    }
    const int64_t sampleSize = a * b;
    if (b > 0)
        sampleBlocks(text, file, size, static_cast<int32_t>(a), static_cast<int32_t>(b), sample);
    std::rewind(file);
    if (!sample.highByte) text.wrtOptions &= ~utf8Fold;

    // Choosing the dictionaries.
    int64_t tagFactor = 1;
    const int64_t q = sampleSize / 25;
    if (sample.tags > q && q > 0) tagFactor = sample.tags / q + 1;
    text.selectedDictionary = chooseDictionary(discovery, false, -1);
    text.selectedShortDictionary = chooseDictionary(discovery, true, text.previousShortDictionary);
    auto hitsOf = [&](int32_t i) -> int64_t { return i >= 0 ? discovery.dictionaryHits[i] : 0; };
    if (text.selectedShortDictionary >= 0) {
        const int64_t shortHits = hitsOf(text.selectedShortDictionary);
        if (shortHits < sampleSize / (82 * tagFactor) || shortHits < 10) {
            text.selectedShortDictionary = -1;
        } else if (text.selectedDictionary >= 0 && hitsOf(text.selectedDictionary) >= shortHits) {
            text.selectedShortDictionary = -1;
        }
    }
    text.previousShortDictionary = text.selectedShortDictionary;
    const int64_t chosenHits =
        hitsOf(text.selectedDictionary) + hitsOf(text.selectedShortDictionary);
    text.sampledProbeHits = chosenHits;
    auto suffixLength = [&](int32_t i, int32_t fixedPart) -> int32_t {
        if (i < 0) return 0;
        const int32_t length =
            static_cast<int32_t>(discovery.dictionaryNames[i].size()) - fixedPart;
        return length > 0 ? length : 0;
    };
    text.mainSuffixLength =
        suffixLength(text.selectedDictionary, mainPrefixLength + extensionLength);
    text.shortSuffixLength =
        suffixLength(text.selectedShortDictionary, shortPrefixLength + extensionLength);

    // Options.
    int64_t threshold = sampleSize;
    if (sample.nonText > sampleSize / 25) {
        if (!text.keepTextOnly) text.wrtOptions &= ~textOnly;
        if (!text.keepPunctuationSpacing) text.wrtOptions &= ~punctuationSpacing;
        threshold = 2 * sampleSize;
    }
    if ((text.mainSuffixLength <= 0 && text.shortSuffixLength <= 0) ||
        chosenHits < threshold / (104 * tagFactor) || chosenHits < 25) {
        text.wrtOptions &= ~useDictionary;
    }
    if (sample.marksAfterLetter < 2 * sample.marksAfterNonLetter && !text.keepPunctuationSpacing) {
        text.wrtOptions &= ~punctuationSpacing;
    }
    if ((text.wrtOptions & useDictionary) == 0) text.wrtOptions = 0;
    const int64_t dominance =
        static_cast<int64_t>(sample.bestDistance) * sample.distanceCount[sample.bestDistance];
    if (dominance > 65536 && (text.wrtOptions & textOnly) == 0) {
        text.wrtOptions = detectionFloorOptions;
    } else {
        text.wrtOptions |= detectionFloorOptions;
    }
    return text.wrtOptions;
}

int32_t examineText(TextContext& text, FILE* file) {
    text.keepTextOnly = false;
    text.keepPunctuationSpacing = false;
    text.dictionary.minPartialLength = defaultMinPartialLength;
    text.wrtOptions = detectionStartOptions;
    if (text.discovery.probeWords.empty()) {
        text.discovery.discoverDictionaries(text.dictionary, text.dictionaryDirectory + "./",
                                            dictionaryPattern);
    }
    return detectText(text, file, detectionBlockSize, detectionBlockCount);
}

}  // namespace lumox
