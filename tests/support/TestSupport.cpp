// Helpers shared by the test suites.
#include "support/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/archive/ArchiveFormat.h"
#include "app/archive/ArchiveTrailer.h"

namespace lumox::test {

// Gives the tests scratch directories, captured program runs and small file helpers. runLumox and
// runLumoxWithin only build an argument list for runProgram, which feeds the input and gathers
// both outputs in one poll loop, while runLumoxOnTerminal runs the program on a pseudo-terminal.
// Runs through either route share the cache setting made before main, unless the child replaces
// it. The file helpers throw when a file cannot be opened.
ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumox-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's writable buffer, and `pattern`
    // then holds the real name.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
}

ScratchDir::~ScratchDir() {
    // With an error_code, remove_all reports failure there rather than throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

namespace {

// Every run of the suite, whether a child process or the driver called in-process, shares one
// model cache in the build tree: a level is primed once per dictionary rather than once per run,
// and nothing is written into the user's own cache. Tests of the cache name their own. Set
// before main, when a test program starts, so that no in-process run can miss it.
[[maybe_unused]] const bool modelCacheChosen = [] {
    // The final 0 keeps a value already in the environment; child processes inherit the result
    // through execv.
    return setenv("LUMOX_CACHE_DIR", LUMOX_BUILD_DIR "/test-model-cache", 0) == 0;
}();

}  // namespace

RunResult runProgram(const std::vector<std::string>& argv, const std::string& cwd,
                     const std::string& input) {
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) || pipe(outPipe) || pipe(errPipe)) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // The child keeps only descriptors 0 to 2. If it held inPipe[1] too, its own standard
        // input would never reach end of file.
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            close(fd);
        // _exit skips the exit handlers and stdio buffers copied from the test process. 126 means
        // the directory could not be entered, 127 that the program could not be started.
        if (chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // While the parent held these write ends, reads of the outputs would never return end of file
    // and the loop below would not finish.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    RunResult result;
    std::size_t written = 0;
    int inFd = inPipe[1];
    // Closing at once lets a program that reads its input see the end immediately.
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    int outFd = outPipe[0], errFd = errPipe[0];
    char buffer[65536];
    // Input and both outputs are served together: writing all the input first could block for good
    // once the child fills an output pipe. The loop ends when both outputs have closed, even if
    // input is left over.
    while (outFd >= 0 || errFd >= 0) {
        pollfd fds[3];
        int count = 0;
        if (outFd >= 0) fds[count++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[count++] = {errFd, POLLIN, 0};
        if (inFd >= 0) fds[count++] = {inFd, POLLOUT, 0};
        if (poll(fds, count, -1) < 0) break;
        for (int i = 0; i < count; ++i) {
            // This also lets hang-ups through, which poll reports unasked; the read then returns 0
            // and the descriptor is closed.
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == inFd) {
                const ssize_t n = write(inFd, input.data() + written, input.size() - written);
                if (n > 0) written += static_cast<std::size_t>(n);
                // A write may take only part of the input, so `written` carries the offset to the
                // next round.
                if (n <= 0 || written == input.size()) {
                    close(inFd);
                    inFd = -1;
                }
                continue;
            }
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            std::string& sink = fds[i].fd == outFd ? result.out : result.err;
            if (n > 0) {
                sink.append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                (fds[i].fd == outFd ? outFd : errFd) = -1;
            }
        }
    }
    if (inFd >= 0) close(inFd);
    int status = 0;
    waitpid(pid, &status, 0);
    // A signal death is reported as a shell would: signal 9 gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

RunResult runLumox(const std::vector<std::string>& args, const std::string& cwd,
                   const std::string& input) {
    std::vector<std::string> argv{lumoxBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, cwd, input);
}

RunResult runLumoxWithin(int seconds, const std::vector<std::string>& args, const std::string& cwd,
                         const std::string& input) {
    // timeout ends the program when the seconds run out and itself exits with 124, which becomes
    // the result's status.
    std::vector<std::string> argv{"/usr/bin/timeout", std::to_string(seconds), lumoxBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, cwd, input);
}

TerminalRun runLumoxOnTerminal(const std::vector<std::string>& args, const std::string& cwd) {
    TerminalRun run;
    termios raw{};
    // Raw mode leaves output unprocessed, so a newline is captured as written and not as "\r\n".
    cfmakeraw(&raw);
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 24;
    int master = -1;
    // The child's three standard streams are the terminal, so run.out holds standard output and
    // error mixed.
    const pid_t pid = forkpty(&master, nullptr, &raw, &size);
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        if (std::freopen("/dev/null", "r", stdin) == nullptr) _exit(126);
        std::vector<char*> argv;
        const std::string program = lumoxBinary();
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        // The final 1 replaces the shared cache directory inherited from the test process, in this
        // child only.
        setenv("LUMOX_CACHE_DIR", "off", 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) return run;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the program has ended and closed the terminal
        run.out.append(buffer, static_cast<std::size_t>(n));
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void copyFile(const std::string& from, const std::string& to) { writeFile(to, readFile(from)); }

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<std::string> treeEntries(const std::string& dir) {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        entries.push_back(std::filesystem::relative(entry.path(), dir).string());
    // Directory iteration has no specified order; sorting makes listings comparable.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// 64-bit FNV-1a, printed as 16 hex digits with leading zeros. Empty input returns the starting
// value, cbf29ce484222325.
std::string digest(const std::string& bytes) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

std::string lumoxBinary() { return LUMOX_BINARY; }

std::string installIsolatedProgram(const std::string& dir) {
    const char* chosen = std::getenv("LUMOX_TEST_BINARY");
    const std::string program = dir + "/lumox";
    copyFile(chosen != nullptr && *chosen != '\0' ? chosen : lumoxBinary(), program);
    // The copy is written as an ordinary new file, without execute permission, so it is added
    // here.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    installFixtureDictionary(dir);
    return program;
}
std::string testData(const std::string& name) { return std::string(LUMOX_TEST_DATA) + "/" + name; }

void installFixtureDictionary(const std::string& dir) {
    copyFile(testData("fixture_dict.dic"), dir + "/temp_QNDR_dict1.dic");
}

std::string withoutChecksums(const std::string& archive, std::size_t files) {
    const std::string mark = std::string(checksumMarkLine) + "\r\n";
    // The search includes the byte 0x1a that follows the mark, so the same text elsewhere does not
    // match; that byte stays in the result.
    const std::size_t at = archive.find(mark + "\x1a");
    if (at == std::string::npos) throw std::runtime_error("no checksum mark");
    // `files` must be the archive's file count, since it sets how much is cut. Cutting the end
    // leaves `at` valid for the erase.
    std::string bare = archive.substr(0, archive.size() - trailerLength(files));
    return bare.erase(at, mark.size());
}

std::string randomBytes(std::size_t n, uint32_t seed) {
    std::string bytes(n, '\0');
    // An xorshift generator, so equal seeds give equal bytes. A state of 0 would stay 0; the added
    // 1 starts seed 0 at 1, which the first round turns into 270369, whose top byte is 0.
    uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<char>(x >> 24);
    }
    return bytes;
}

}  // namespace lumox::test
