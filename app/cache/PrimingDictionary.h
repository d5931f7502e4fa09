// The bytes the model is trained on before a run's first file, and where they came from.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "text/WrtFormat.h"

namespace lumox {

constexpr const char* primingDictionaryName = "temp_QNDR_dict1.dic";
// It is the main dictionary the text transform finds first, too.
static_assert(std::char_traits<char>::compare(primingDictionaryName, mainDictionaryPrefix,
                                              mainPrefixLength) == 0);
// The dictionary's first bytes that are coded; one byte 0 leads them, as a FileType byte would.
// Archives depend on it: compressor and extractor must prime with the same bytes.
constexpr int primingLength = 420139;
// Past a short dictionary's end the priming reads the end-of-file value, coded as this byte.
constexpr unsigned char primingFillByte = 255;

struct PrimingDictionary {
    std::string path;  // the file that was read
    // Found beside the program or in its installed data directory, not taken from the current
    // directory.
    bool programsOwn = false;
    std::vector<unsigned char> bytes;  // exactly primingLength bytes, as primed
    uint64_t digest = 0;               // XXH3-64 of `bytes`
    dev_t device = 0;                  // the file's identity, so that no run writes over it
    ino_t inode = 0;
};

// The places looked in, in order: beside the program, its installed data directory, then the
// current directory (a development layout). `programDirectory` ends with '/' or is empty.
std::vector<std::string> primingDictionaryCandidates(const std::string& programDirectory);

enum class PrimingLoad { loaded, notFound, readFailed };

// Reads the first candidate that opens as a regular file. notFound leaves in `error` the errno of
// the current directory's candidate (EISDIR or EINVAL when it exists but is no regular file);
// readFailed names the file in `out.path` with the read's errno.
PrimingLoad loadPrimingDictionary(const std::string& programDirectory, PrimingDictionary& out,
                                  int& error);

// The XXH3-64 digest of the priming bytes, as stored for archives and model caches.
uint64_t primingDigest(const std::vector<unsigned char>& bytes);

}  // namespace lumox
