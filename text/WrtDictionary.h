// The dictionary of the text transform: charset tables, the word tables with their hash, and the
// code-byte tables, loaded from one or two dictionary files for every file the transform codes.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "text/DictionaryFiles.h"
#include "text/TextNotes.h"
#include "text/WrtFormat.h"

namespace lumox {

// How often each byte was sampled in a file (after UTF-8 folding): the encoder's charset is the
// one whose letters the sample holds most of.
using SampleHistogram = std::array<uint16_t, 256>;

// The words of one load. Immutable once built, so that loads of the same files can share them.
struct WordTables {
    std::vector<uint8_t> store;      // the words, NUL-terminated, each 4-byte aligned
    std::vector<int32_t> textStart;  // offset in `store` per word number; [0] unused
    std::vector<uint8_t> length;     // length per word number, kept as one byte
    std::vector<uint16_t> hash;      // word numbers by hash slot, 0 = empty
    int32_t wordCount = 0;           // one more than the words held, 44880 at the limit
    int32_t heldWords = 0;           // the word numbers 1..heldWords name a word
    bool full = false;               // maxWords words are held: later words are not read
};

class WrtDictionary {
public:
    static constexpr int32_t hashBits = 21;
    static constexpr uint32_t hashMask = (1u << hashBits) - 1;
    static_assert(maxWords <= 0xFFFF, "word numbers are kept in 16-bit hash slots");

    using CharsetTable = std::array<std::array<int32_t, 256>, charsetCount>;

    WrtDictionary();

    // Position (1-based, 0 = absent) of a byte in charset k's upper-/lower-case line, the byte
    // at a position (0 where none), and each line's next free position.
    CharsetTable upperPosition{};
    CharsetTable lowerPosition{};
    CharsetTable upperLetter{};
    CharsetTable lowerLetter{};
    std::array<int32_t, charsetCount> upperNext{};
    std::array<int32_t, charsetCount> lowerNext{};

    int32_t selectedCharset = 0;  // 0..maxCharset, of the current text
    int32_t minPartialLength = defaultMinPartialLength;

    std::array<uint8_t, 256> isCodeByte{};
    std::array<uint8_t, 256> mustEscape{};
    std::array<int32_t, 256> codeBytes{};  // code bytes in increasing order; digit = index
    std::array<int32_t, 256> codeDigit{};
    int32_t codeByteCount = 0;

    // Loads the files (either path may be null; a short path alone is loaded as the main file).
    // With a `charsetSample` the charset is chosen from it (encoder), otherwise selectedCharset
    // is kept (decoder). `options` are the wrtOptions the code tables follow.
    // Problems are told to `notes`. Returns false when a file cannot be opened or a charset check
    // fails; the tables then hold no words.
    bool loadDictionary(const std::string* mainPath, const std::string* shortPath,
                        const SampleHistogram* charsetSample, int32_t options, TextNotes* notes);

    // Reads one charset line (the bytes above 0x20) into charset k's upper or lower tables,
    // continuing at upperNext[k] or lowerNext[k], and returns its bytes. Positions past 255 are
    // counted but not entered, so a malformed file cannot reach outside the tables.
    std::string readCharsetLine(FILE* file, int k, bool upper);

    void releaseWords();
    void clearCharsets();
    void buildCodeTables(int32_t options);

    static uint32_t wordHashOf(const uint8_t* s, int32_t n) {
        uint32_t h = 0;
        for (int32_t i = 0; i < n; ++i) h = h * 23 + s[i];
        return h & hashMask;
    }
    // Word number of exactly s[0..n) with hash h, or -1.
    int32_t findWord(const uint8_t* s, int32_t n, uint32_t h) const;
    // Longest proper prefix of at least minPartialLength + 2 bytes that is a word, or -1.
    int32_t findLongestPrefix(const uint8_t* s, int32_t n) const;
    // Longest proper suffix of at least minPartialLength + 1 bytes that is a word, or -1.
    int32_t findLongestSuffix(const uint8_t* s, int32_t n) const;
    // In place, always through charset 0.
    void lowerCaseWord(uint8_t* s, int32_t n) const;

    const uint8_t* wordText(int32_t w) const { return words->store.data() + words->textStart[w]; }
    int32_t wordLength(int32_t w) const { return words->length[w]; }
    int32_t wordCount() const { return words->wordCount; }
    int32_t heldWords() const { return words->heldWords; }

    // How many loads built their words from the files (the rest came from the cache).
    int32_t wordBuilds() const { return builds; }

private:
    struct FileIdentity {
        std::string path;
        uint64_t device = 0, inode = 0, size = 0, modified = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    struct CacheEntry {
        FileIdentity mainFile, shortFile;
        int32_t charset = 0;
        std::shared_ptr<const WordTables> tables;
    };
    static constexpr std::size_t cacheCapacity = 4;

    std::shared_ptr<const WordTables> buildWords(FILE* mainFile, FILE* shortFile);
    void readWords(WordTables& t, const std::vector<uint8_t>& data, std::size_t& storeEnd) const;
    int32_t lookup(const uint8_t* s, int32_t n, uint32_t h) const;

    // Opens a dictionary file, remembering where a name that differs in letter case led, so
    // that a run searches the directory once per name.
    OpenedFile openFile(const std::string& path);

    std::shared_ptr<const WordTables> words;
    std::shared_ptr<const WordTables> noWords;
    std::map<std::string, std::string> resolvedPaths;
    std::vector<CacheEntry> cache;  // most recently used last
    int32_t builds = 0;
};

}  // namespace lumox
