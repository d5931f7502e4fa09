// Helpers shared by the test suites: scratch directories, running the program, file bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumox::test {

// A fresh empty directory under the system temp dir, removed (with its content) on destruction.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return dir; }
    std::string operator/(const std::string& name) const { return dir + "/" + name; }

private:
    std::string dir;
};

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs argv[0] with the arguments in `cwd`, feeding `input` on standard input. Unless the
// environment names one, every run of a test program (in-process runs too) has the build tree's
// "test-model-cache" as its model cache.
RunResult runProgram(const std::vector<std::string>& argv, const std::string& cwd,
                     const std::string& input = "");
// Runs the built lumox with `args` in `cwd`.
RunResult runLumox(const std::vector<std::string>& args, const std::string& cwd,
                   const std::string& input = "");
// The same, killed after `seconds` (status 124 then): for runs that could block for ever.
RunResult runLumoxWithin(int seconds, const std::vector<std::string>& args, const std::string& cwd,
                         const std::string& input = "");

// A run with standard output and standard error on a pseudo-terminal in raw mode (so that the
// bytes arrive as written), standard input from /dev/null and no model cache.
struct TerminalRun {
    int status = -1;
    std::string out;  // standard output and standard error, as the terminal got them
};
TerminalRun runLumoxOnTerminal(const std::vector<std::string>& args, const std::string& cwd);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
void copyFile(const std::string& from, const std::string& to);
bool fileExists(const std::string& path);
// Every path below `dir`, relative to it and sorted ("sub", "sub/f", ...); links not followed.
std::vector<std::string> treeEntries(const std::string& dir);

// A 64-bit FNV-1a digest as 16 hex digits: enough to catch any change of an archive's bytes.
std::string digest(const std::string& bytes);

// Paths baked in by the build.
std::string lumoxBinary();
std::string testData(const std::string& name);

// The small fixture dictionary the deterministic tests prime with, copied into `dir` as
// "temp_QNDR_dict1.dic".
void installFixtureDictionary(const std::string& dir);

// Copies the built program into `dir` with the fixture dictionary beside it (and as the priming
// dictionary of runs in `dir`), so that archives do not depend on the shipped dictionary.
// Returns the copy's path. LUMOX_TEST_BINARY, when set, names the program to copy instead.
std::string installIsolatedProgram(const std::string& dir);

// The option argument for a level: "-0" .. "-9".
inline std::string levelOption(int level) {
    return std::string{'-', static_cast<char>('0' + level)};
}

// `archive` (of `files` files) as it would be without its checksums, the form of archives written
// before they existed: its list without the checksum mark, its data without the trailer.
std::string withoutChecksums(const std::string& archive, std::size_t files);

// Deterministic pseudo-random bytes.
std::string randomBytes(std::size_t n, uint32_t seed);

}  // namespace lumox::test
