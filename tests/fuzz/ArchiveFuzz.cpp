// Whole archives through the program, in-process: the fuzzed bytes (list, coded data and
// checksum trailer) are extracted as "a.lmx" in a scratch directory primed with the fixture
// dictionary. Every run must end with status 0 or 1 and leave no temporary file behind.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/cli/RunDriver.h"

namespace {

constexpr std::size_t maxInput = 65536;
constexpr const char* headerPrefix = "lumox -";

// Made once per process, with the fixture dictionary where priming looks last (the current
// directory); the run's own files are removed after each input.
const std::string& scratchDirectory() {
    static const std::string directory = [] {
        char pattern[] = "/tmp/lumox-archive-fuzz-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        std::filesystem::copy_file(LUMOX_TEST_DATA "/fixture_dict.dic",
                                   std::string(pattern) + "/temp_QNDR_dict1.dic");
        static const std::string removal = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removal, ignored);
        });
        return std::string(pattern);
    }();
    return directory;
}

void removeRunFiles(const std::string& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".lumox-", 0) == 0) std::abort();  // a temporary file left behind
        if (name != "temp_QNDR_dict1.dic") std::filesystem::remove_all(entry.path());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > maxInput) return 0;
    std::string archive(reinterpret_cast<const char*>(data), size);
    // Levels above 1 take hundreds of megabytes per run and add no new reading paths: any
    // level digit but 1 is read as 0.
    const std::size_t prefix = std::strlen(headerPrefix);
    if (archive.size() > prefix && archive.compare(0, prefix, headerPrefix) == 0 &&
        archive[prefix] != '1')
        archive[prefix] = '0';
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
