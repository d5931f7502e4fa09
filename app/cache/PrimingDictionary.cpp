// Finding and reading the priming dictionary.
#include "app/cache/PrimingDictionary.h"

#include <fcntl.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>

#include "app/files/DescriptorIo.h"
#include "app/files/ProgramPath.h"
#include "app/files/RegularFile.h"

namespace lumox {

// The file name is appended without a separator, so each directory must bring its own trailing
// '/'. The current directory goes last, and loadPrimingDictionary relies on that to tell the
// program's own dictionary from a local one.
std::vector<std::string> primingDictionaryCandidates(const std::string& programDirectory) {
    std::vector<std::string> candidates;
    for (const std::string& directory : installationDirectories(programDirectory))
        candidates.push_back(directory + primingDictionaryName);
    candidates.push_back(std::string("./") + primingDictionaryName);
    return candidates;
}

uint64_t primingDigest(const std::vector<unsigned char>& bytes) {
    return XXH3_64bits(bytes.data(), bytes.size());
}

PrimingLoad loadPrimingDictionary(const std::string& programDirectory, PrimingDictionary& out,
                                  int& error) {
    const std::vector<std::string> candidates = primingDictionaryCandidates(programDirectory);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const RegularFile file = openRegularFile(AT_FDCWD, candidates[i]);
        if (file.status != RegularOpen::opened) {
            // A directory or a FIFO of that name primes nothing: it is passed over like a
            // missing file.
            error = file.status == RegularOpen::failed ? file.error
                    : S_ISDIR(file.info.st_mode)       ? EISDIR
                                                       : EINVAL;
            // Each candidate passed over overwrites `error`, so after notFound the last one's
            // reason stands.
            continue;
        }
        out.path = candidates[i];
        // Of three candidates, i = 0 and 1 give true and i = 2, the current directory, gives
        // false.
        out.programsOwn = i + 1 < candidates.size();
        out.device = file.info.st_dev;
        out.inode = file.info.st_ino;
        // A short dictionary keeps the fill byte after its end.
        out.bytes.assign(primingLength, primingFillByte);
        // Only a negative count is an error, not a short one. errno is taken before close() can
        // change it.
        error = readFully(file.descriptor, out.bytes.data(), out.bytes.size()) < 0 ? errno : 0;
        close(file.descriptor);
        // A failed read ends the search; later candidates are not tried.
        if (error != 0) return PrimingLoad::readFailed;
        // The digest covers the fill bytes too, not just what the file held.
        out.digest = primingDigest(out.bytes);
        return PrimingLoad::loaded;
    }
    return PrimingLoad::notFound;
}

}  // namespace lumox
