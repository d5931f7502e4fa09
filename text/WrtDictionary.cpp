// Loading dictionary files into the word tables, and the word lookups of the encoder.
#include "text/WrtDictionary.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace lumox {

namespace {

// Bytes a store needs beyond the words, so that comparing a text word of up to 1023 bytes
// against the last stored word never reads past the block.
constexpr std::size_t storeSlack = 1024;

bool sameBytes(const WordTables& t, int32_t w, const uint8_t* s, int32_t n) {
    return t.length[w] == static_cast<uint8_t>(n) &&
           std::memcmp(t.store.data() + t.textStart[w], s, static_cast<std::size_t>(n)) == 0;
}

constexpr uint32_t inverseModulo2To32(uint32_t odd) {
    uint32_t x = odd;  // correct to 3 bits; each Newton step doubles the correct bits
    for (int i = 0; i < 5; ++i) x *= 2 - odd * x;
    return x;
}
constexpr uint32_t inverseOf23 = inverseModulo2To32(23);
static_assert(inverseOf23 * 23u == 1u);

void slotsOf(uint32_t h, int32_t n, uint32_t slots[3]) {
    const uint32_t length = static_cast<uint32_t>(n);
    slots[0] = h;
    slots[1] = (h + 37u * length) & WrtDictionary::hashMask;
    slots[2] = (h + 1369u * length) & WrtDictionary::hashMask;
}

}  // namespace

WrtDictionary::WrtDictionary() {
    auto empty = std::make_shared<WordTables>();
    empty->store.assign(storeSlack, 0);
    empty->textStart.assign(maxWords + 1, 0);
    empty->length.assign(maxWords + 1, 0);
    noWords = empty;  // its hash stays empty: every lookup misses
    words = noWords;
}

void WrtDictionary::releaseWords() { words = noWords; }

OpenedFile WrtDictionary::openFile(const std::string& path) {
    // The exact name first, as always; then where the name led before; then a search.
    OpenedFile opened{std::fopen(path.c_str(), "rb"), path};
    if (opened.file != nullptr) return opened;
    const auto known = resolvedPaths.find(path);
    if (known != resolvedPaths.end()) {
        opened = {std::fopen(known->second.c_str(), "rb"), known->second};
        if (opened.file != nullptr) return opened;
        resolvedPaths.erase(known);
    }
    opened = openDictionaryFile(path);
    if (opened.file != nullptr) resolvedPaths[path] = opened.path;
    return opened;
}

void WrtDictionary::clearCharsets() {
    for (CharsetTable* table : {&upperPosition, &lowerPosition, &upperLetter, &lowerLetter}) {
        for (auto& row : *table) row.fill(0);
    }
}

std::string WrtDictionary::readCharsetLine(FILE* file, int k, bool upper) {
    auto& position = upper ? upperPosition[k] : lowerPosition[k];
    auto& letter = upper ? upperLetter[k] : lowerLetter[k];
    int32_t& next = upper ? upperNext[k] : lowerNext[k];
    std::string line = lumox::readCharsetLine(file);
    for (const char byte : line) {
        const int c = static_cast<uint8_t>(byte);
        if (next <= 255) {
            letter[next] = c;
            position[c] = next;
        }
        ++next;
    }
    return line;
}

void WrtDictionary::buildCodeTables(int32_t options) {
    isCodeByte.fill(0);
    mustEscape.fill(0);
    codeBytes.fill(0);
    codeDigit.fill(0);
    for (int b = 128; b < 256; ++b) isCodeByte[b] = 1;
    const int s = selectedCharset;
    for (int b = 0; b < 256; ++b) {
        if (isCodeByte[b] && lowerPosition[s][b] > 0) isCodeByte[b] = 0;
        if (isCodeByte[b] && upperPosition[s][b] > 0 && (options & capitalMarks) == 0) {
            isCodeByte[b] = 0;
        }
        const bool control = b == noSpaceMark || b == upperMark || b == escapeByte ||
                             b == crlfMark || b == capitalMark ||
                             (b == backspaceMark && (options & punctuationSpacing) != 0);
        mustEscape[b] = (isCodeByte[b] || control) ? 1 : 0;
    }
    codeByteCount = 0;
    for (int b = 0; b < 256; ++b) {
        if (!isCodeByte[b]) continue;
        codeBytes[codeByteCount] = b;
        codeDigit[b] = codeByteCount;
        ++codeByteCount;
    }
}

bool WrtDictionary::loadDictionary(const std::string* mainPath, const std::string* shortPath,
                                   const SampleHistogram* charsetSample, int32_t options,
                                   TextNotes* notes) {
    const bool selectCharset = charsetSample != nullptr;
    releaseWords();
    clearCharsets();
    if (mainPath == nullptr && shortPath == nullptr) {
        buildCodeTables(options);
        return true;
    }
    if (mainPath == nullptr) std::swap(mainPath, shortPath);

    OpenedFile mainFile = openFile(*mainPath);
    if (mainFile.file == nullptr) {
        tell(notes, TextNoteKind::dictionaryNotOpened, *mainPath);
        return false;
    }
    skipCountLine(mainFile.file);
    std::array<int64_t, charsetCount> score{};
    for (int k = 0; k < charsetCount; ++k) {
        upperNext[k] = 1;
        const std::string upperLine = readCharsetLine(mainFile.file, k, true);
        lowerNext[k] = 1;
        const std::string lowerLine = readCharsetLine(mainFile.file, k, false);
        for (const std::string* line : {&upperLine, &lowerLine}) {
            for (std::size_t j = 0; j < line->size(); ++j) {
                const int64_t count =
                    selectCharset ? (*charsetSample)[static_cast<uint8_t>((*line)[j])] : 0;
                score[k] += count * (100 - static_cast<int64_t>(j));
            }
        }
    }
    if (selectCharset) {
        int best = 0;
        for (int k = 1; k < replacementCharset; ++k) {
            if (score[k] > score[best]) best = k;
        }
        if (score[best] == 0 && lowerNext[replacementCharset] > 1) best = replacementCharset;
        selectedCharset = best;
    }

    OpenedFile shortFile;
    // Checks that the main file's charsets, and then the combined ones, line up; `name` is the
    // file whose letters were read last.
    auto charsetsAgree = [&](const std::string& name) {
        const int s = selectedCharset;
        if (upperNext[0] != lowerNext[0]) {
            tell(notes, TextNoteKind::badFirstCharset, name);
            return false;
        }
        if (upperNext[s] != lowerNext[s] || lowerNext[s] != lowerNext[0]) {
            tell(notes, TextNoteKind::badSecondCharset, name, s);
            return false;
        }
        return true;
    };
    auto fail = [&]() {
        std::fclose(mainFile.file);
        if (shortFile.file != nullptr) std::fclose(shortFile.file);
        return false;
    };
    if (!charsetsAgree(*mainPath)) return fail();

    if (shortPath != nullptr) {
        shortFile = openFile(*shortPath);
        if (shortFile.file == nullptr) {
            tell(notes, TextNoteKind::dictionaryNotOpened, *shortPath);
            return fail();
        }
        skipCountLine(shortFile.file);
        for (int k = 0; k < charsetCount; ++k) {
            readCharsetLine(shortFile.file, k, true);
            readCharsetLine(shortFile.file, k, false);
        }
        if (!charsetsAgree(*shortPath)) return fail();
    }
    buildCodeTables(options);

    // The words depend only on the files and, through the replacement charset's letters, on the
    // charset: a load of the same files for the same charset reuses the words built before.
    auto identify = [](const OpenedFile& opened) {
        FileIdentity id;
        struct stat info;
        if (opened.file == nullptr || fstat(fileno(opened.file), &info) != 0) return id;
        id.path = opened.path;
        id.device = static_cast<uint64_t>(info.st_dev);
        id.inode = static_cast<uint64_t>(info.st_ino);
        id.size = static_cast<uint64_t>(info.st_size);
        id.modified = static_cast<uint64_t>(info.st_mtim.tv_sec) * 1000000000u +
                      static_cast<uint64_t>(info.st_mtim.tv_nsec);
        return id;
    };
    const FileIdentity mainId = identify(mainFile);
    const FileIdentity shortId = identify(shortFile);
    auto cached = std::find_if(cache.begin(), cache.end(), [&](const CacheEntry& entry) {
        return entry.mainFile == mainId && entry.shortFile == shortId &&
               entry.charset == selectedCharset;
    });
    if (cached != cache.end()) {
        CacheEntry entry = *cached;
        cache.erase(cached);
        cache.push_back(entry);
    } else {
        if (cache.size() == cacheCapacity) cache.erase(cache.begin());
        cache.push_back(
            {mainId, shortId, selectedCharset, buildWords(mainFile.file, shortFile.file)});
    }
    words = cache.back().tables;

    if (selectCharset && selectedCharset == replacementCharset) clearCharsets();
    std::fclose(mainFile.file);
    if (shortFile.file != nullptr) std::fclose(shortFile.file);
    return true;
}

std::shared_ptr<const WordTables> WrtDictionary::buildWords(FILE* mainFile, FILE* shortFile) {
    ++builds;
    const std::vector<uint8_t> mainWords = readRest(mainFile);
    const std::vector<uint8_t> shortWords =
        shortFile != nullptr ? readRest(shortFile) : std::vector<uint8_t>();
    auto t = std::make_shared<WordTables>();
    // Every word read, also a skipped or a dropped one, takes at most 4 store bytes per file
    // byte it consumed (n bytes and a delimiter become 4 * (n / 4) + 4).
    t->store.assign(4 * (mainWords.size() + shortWords.size()) + storeSlack, 0);
    t->textStart.assign(maxWords + 1, 0);
    t->length.assign(maxWords + 1, 0);
    t->hash.assign(std::size_t{1} << hashBits, 0);
    t->wordCount = 1;
    std::size_t storeEnd = 0;
    if (shortFile != nullptr) readWords(*t, shortWords, storeEnd);
    readWords(*t, mainWords, storeEnd);
    t->heldWords = t->full ? maxWords : t->wordCount - 1;
    return t;
}

void WrtDictionary::readWords(WordTables& t, const std::vector<uint8_t>& data,
                              std::size_t& storeEnd) const {
    const bool replace = selectedCharset == replacementCharset;
    std::size_t pos = 0;
    while (pos < data.size() && !t.full) {
        uint8_t* word = t.store.data() + storeEnd;
        int32_t n = 0;
        bool terminated = false;
        while (pos < data.size()) {
            int b = data[pos++];
            if (replace && lowerPosition[0][b] > 0)
                b = lowerLetter[replacementCharset][lowerPosition[0][b]];
            if (b <= 0x20) {
                terminated = true;
                if (b == '\r' && pos < data.size()) ++pos;
                break;
            }
            word[n++] = static_cast<uint8_t>(b);
        }
        // A last word without its line end is dropped.
        if (!terminated) return;
        word[n] = 0;
        const int32_t w = t.wordCount;
        t.length[w] = static_cast<uint8_t>(n);
        t.textStart[w] = static_cast<int32_t>(storeEnd);
        storeEnd += 4 * static_cast<std::size_t>(n / 4) + 4;

        uint32_t slots[3];
        slotsOf(wordHashOf(word, n), n, slots);
        bool placed = false;
        bool duplicate = false;
        for (int i = 0; i < 2 && !placed && !duplicate; ++i) {
            const uint16_t held = t.hash[slots[i]];
            if (held == 0) {
                t.hash[slots[i]] = static_cast<uint16_t>(w);
                placed = true;
            } else if (sameBytes(t, held, word, n)) {
                duplicate = true;
            }
        }
        // The third slot takes the word only when it is free; it is never compared.
        if (!placed && !duplicate && t.hash[slots[2]] == 0) {
            t.hash[slots[2]] = static_cast<uint16_t>(w);
            placed = true;
        }
        if (placed) ++t.wordCount;
        if (t.wordCount > maxWords) {
            t.wordCount = maxWords;
            t.full = true;
        }
    }
}

int32_t WrtDictionary::lookup(const uint8_t* s, int32_t n, uint32_t h) const {
    if (words->hash.empty()) return -1;
    uint32_t slots[3];
    slotsOf(h, n, slots);
    for (uint32_t slot : slots) {
        const uint16_t w = words->hash[slot];
        if (w == 0) return -1;
        if (sameBytes(*words, w, s, n)) return w;
    }
    return -1;
}

int32_t WrtDictionary::findWord(const uint8_t* s, int32_t n, uint32_t h) const {
    return lookup(s, n, h);
}

int32_t WrtDictionary::findLongestPrefix(const uint8_t* s, int32_t n) const {
    // Prefix hashes grow one byte at a time; the longest prefix that is a word wins.
    const int32_t shortest = minPartialLength + 2;
    int32_t found = -1;
    uint32_t h = 0;
    for (int32_t i = 0; i < n - 1; ++i) {
        h = h * 23 + s[i];
        if (i + 1 < shortest) continue;
        const int32_t w = lookup(s, i + 1, h & hashMask);
        if (w >= 0) found = w;
    }
    return found;
}

int32_t WrtDictionary::findLongestSuffix(const uint8_t* s, int32_t n) const {
    // The hash of the last i bytes is s[n - i] * 23^(i - 1) plus that of the last i - 1 bytes,
    // in the wrapping arithmetic of wordHashOf; walking down from the longest suffix takes the
    // leading byte's term off again, with 23's inverse modulo 2^32 stepping the power down.
    const int32_t shortest = std::max(minPartialLength + 1, 1);
    if (n - 1 < shortest) return -1;
    uint32_t h = 0;
    uint32_t power = 1;  // 23^(i - 1) for the suffix of length i = n - 1
    for (int32_t k = 1; k < n; ++k) {
        h = h * 23 + s[k];
        if (k > 1) power *= 23;
    }
    for (int32_t i = n - 1; i >= shortest; --i) {
        const int32_t w = lookup(s + (n - i), i, h & hashMask);
        if (w >= 0) return w;
        h -= s[n - i] * power;
        power *= inverseOf23;
    }
    return -1;
}

void WrtDictionary::lowerCaseWord(uint8_t* s, int32_t n) const {
    for (int32_t i = 0; i < n; ++i) {
        const int b = s[i];
        if (b >= 'A' && b <= 'Z') {
            s[i] = static_cast<uint8_t>(b + 32);
        } else if (upperPosition[0][b] > 0) {
            s[i] = static_cast<uint8_t>(lowerLetter[0][upperPosition[0][b]]);
        }
    }
}

}  // namespace lumox
