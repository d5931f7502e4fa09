// Directory search, case-insensitive opening and the line readers of dictionary files.
#include "text/DictionaryFiles.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace lumox {

namespace {

// Only 'A' to 'Z' change, by 32 ('Q', 81, becomes 'q', 113). Bytes above 127 stay as they are
// whatever the locale, so accented letters in names have to match exactly.
unsigned char foldAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

// Case-insensitive order first, bytewise to break ties, so the order never depends on the
// directory's own.
bool namesBefore(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = foldAscii(static_cast<unsigned char>(a[i]));
        const unsigned char y = foldAscii(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y;
    }
    // When one name is a folded prefix of the other, the shorter comes first. Only names that are
    // equal after folding, such as "A.dic" and "a.dic", get as far as the bytewise comparison.
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

// stat follows symbolic links, so a link to a regular file counts; a directory, or a name that
// cannot be examined, does not.
bool isRegularFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool matchesPatternIgnoringCase(std::string_view name, std::string_view pattern) {
    // Iterative wildcard match with one backtrack point: linear enough for file names.
    std::size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        // The star is tested before the literal comparison, so it stays a wildcard even where the
        // name itself holds a '*'. It takes no bytes at first.
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || foldAscii(static_cast<unsigned char>(pattern[p])) ==
                                             foldAscii(static_cast<unsigned char>(name[n])))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            // After a mismatch the latest star takes one more byte and the pattern behind it is
            // tried again. With "*.dic" and "a.b.dic", the first '.' matches but 'b' does not, and
            // the star grows until it covers "a.b".
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::vector<std::string> findMatchingFiles(const std::string& directory, std::string_view pattern,
                                           std::size_t limit) {
    std::vector<std::string> names;
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (!matchesPatternIgnoringCase(name, pattern)) continue;
        // The two parts are joined without a separator, so a directory that is not empty must end
        // in '/'.
        if (!isRegularFile(directory + name)) continue;
        names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end(), namesBefore);
    // The cut comes after the sort; before it, the names kept would depend on the order in which
    // the directory lists them.
    if (names.size() > limit) names.resize(limit);
    return names;
}

OpenedFile openDictionaryFile(const std::string& path) {
    OpenedFile opened;
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // fopen stops at a NUL byte and would open a shorter name than the string holds.
    if (name.empty() || path.find('\0') != std::string::npos) return opened;
    opened.file = std::fopen(path.c_str(), "rb");
    if (opened.file != nullptr) {
        opened.path = path;
        return opened;
    }
    // A name with wildcards of its own would match other files: no dictionary has them.
    if (name.find_first_of("*?") != std::string::npos) return opened;
    // Without wildcards the name is a pattern that matches only itself in any letter case.
    const std::vector<std::string> candidates = findMatchingFiles(directory, name, 1);
    if (candidates.empty()) return opened;
    opened.path = directory + candidates.front();
    opened.file = std::fopen(opened.path.c_str(), "rb");
    // A path is reported only together with an open file.
    if (opened.file == nullptr) opened.path.clear();
    return opened;
}

void skipCountLine(FILE* file) {
    int c = getc_unlocked(file);
    while (c == ' ' || (c >= '\t' && c <= '\r')) c = getc_unlocked(file);
    if (c == '+' || c == '-') c = getc_unlocked(file);
    while (c >= '0' && c <= '9') c = getc_unlocked(file);
    while (c >= 0x20) c = getc_unlocked(file);
    if (c == '\r') getc_unlocked(file);
}

void skipTextLine(FILE* file) {
    int c = getc_unlocked(file);
    while (c >= 32) c = getc_unlocked(file);
    if (c == '\r') getc_unlocked(file);
}

std::string readCharsetLine(FILE* file) {
    std::string line;
    int c = getc_unlocked(file);
    // A space ends the line too: "abc def" returns "abc" and leaves the stream at "def".
    while (c > 0x20) {
        line.push_back(static_cast<char>(c));
        c = getc_unlocked(file);
    }
    if (c == '\r') getc_unlocked(file);
    return line;
}

bool readTextLine(FILE* file, std::string& line) {
    line.clear();
    int c = getc_unlocked(file);
    while (c >= 32) {
        line.push_back(static_cast<char>(c));
        c = getc_unlocked(file);
    }
    // The line may hold bytes here, so callers must go by the result and not by its content.
    if (c == EOF) return false;
    if (c == '\r') getc_unlocked(file);
    return true;
}

std::vector<uint8_t> readRest(FILE* file) {
    std::vector<uint8_t> data;
    uint8_t buffer[65536];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
        data.insert(data.end(), buffer, buffer + got);
        // A short read means the end or an error, and both stop the loop. A rest of exactly 65536
        // bytes takes a second read, which returns 0.
        if (got < sizeof buffer) break;
    }
    return data;
}

}  // namespace lumox
