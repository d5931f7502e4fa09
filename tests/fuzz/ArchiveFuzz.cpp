// Whole archives through the program, in-process: the fuzzed bytes (list, coded data and
// checksum trailer) are extracted as "a.lmx" in a scratch directory primed with the fixture
// dictionary, at the level their header gives. Every run must end with status 0 or 1 and leave
// no temporary file behind. The model is primed from the model cache named by LUMOX_CACHE_DIR
// (tools/fuzz.sh -p makes one snapshot per level before a fuzz run), so that an input costs a
// snapshot load, not a priming. Levels above LUMOX_FUZZ_LEVELS (4 when it is not set) are not
// tried: without a snapshot made first, one input there would prime for minutes.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/cli/RunDriver.h"

// The sanitizers' hook for a report that ends the process; absent from a build without them.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

namespace fs = std::filesystem;

constexpr std::size_t maxInput = 65536;
// The levels above 4 only have larger tables than level 4 (and every input loads them whole),
// not other reading paths: they are tried on inputs up to this size.
constexpr std::size_t maxHighLevelInput = 4096;
// Both forms of archive: one stream and segments.
constexpr const char* headerPrefixes[] = {"lumox -", "lumox segmented -"};
constexpr const char* dictionaryName = "temp_QNDR_dict1.dic";
constexpr int defaultHighestLevel = 4;

int highestLevel() {
    static const int highest = [] {
        const char* set = std::getenv("LUMOX_FUZZ_LEVELS");
        return set != nullptr && set[0] >= '0' && set[0] <= '9' && set[1] == '\0'
                   ? set[0] - '0'
                   : defaultHighestLevel;
    }();
    return highest;
}

std::string& scratchPath() {
    static std::string path;
    return path;
}

void removeScratch() {
    std::error_code ignored;
    if (!scratchPath().empty()) fs::remove_all(scratchPath(), ignored);
}

// Made once per process (below TMPDIR, which tools/fuzz.sh points into a directory it removes),
// with the fixture dictionary where priming looks last (the current directory); removed when the
// process ends, also by a sanitizer's report. The run's own files are removed after each input.
const std::string& scratchDirectory() {
    static const std::string directory = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") +
                              "/lumox-archive-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        scratchPath() = pattern;
        std::atexit(removeScratch);
        if (__sanitizer_set_death_callback != nullptr)
            __sanitizer_set_death_callback(removeScratch);
        fs::copy_file(LUMOX_TEST_DATA "/fixture_dict.dic", pattern + "/" + dictionaryName);
        return pattern;
    }();
    return directory;
}

// A file being restored keeps the name ".lumox-PID-N" (this process's PID) until it is whole:
// one left behind is a fault. A stored name may begin with ".lumox-" like any other.
bool isRestoreTemporary(const std::string& name) {
    const std::string prefix = ".lumox-" + std::to_string(getpid()) + "-";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    return name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

// Checks the tree the run left, then removes it. Restored directories may have kept modes that
// shut their owner out: each is opened up first.
void removeRunFiles(const std::string& dir) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(dir, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (isRestoreTemporary(it->path().filename().string())) std::abort();
        if (it->is_directory(error) && !it->is_symlink(error)) chmod(it->path().c_str(), 0700);
    }
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename() != dictionaryName) fs::remove_all(entry.path(), error);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > maxInput) return 0;
    const std::string archive(reinterpret_cast<const char*>(data), size);
    for (const char* headerPrefix : headerPrefixes) {
        const std::size_t prefix = std::strlen(headerPrefix);
        if (archive.size() > prefix && archive.compare(0, prefix, headerPrefix) == 0 &&
            archive[prefix] >= '0' && archive[prefix] <= '9') {
            const int level = archive[prefix] - '0';
            if (level > highestLevel() || (level > 4 && size > maxHighLevelInput)) return 0;
        }
    }
    const std::string& dir = scratchDirectory();
    const std::string path = dir + "/a.lmx";
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) std::abort();
    std::fwrite(archive.data(), 1, archive.size(), out);
    std::fclose(out);

    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::fflush(stdout);
    const int console = dup(1);
    const int sink = open("/dev/null", O_WRONLY);
    dup2(sink, 1);
    const char* argv[] = {"lumox", "a.lmx"};
    const int status = lumox::runDriver(2, argv);
    std::fflush(stdout);
    dup2(console, 1);
    close(console);
    close(sink);
    std::filesystem::current_path(previous);
    if (status != 0 && status != 1) std::abort();
    removeRunFiles(dir);
    return 0;
}
