// A run ended by a signal leaves only whole files: the temporary file of a file being restored
// and the archive being created are removed, and the process still ends by its signal. A
// file-size limit is a failed write, not the end of the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/files/InterruptCleanup.h"
#include "app/files/RestoredFile.h"
#include "support/TestSupport.h"

namespace lumox::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

// The signal that ended `child`, or -1 when it exited.
int endingSignal(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

TEST(InterruptCleanup, ASignalRemovesTheFileBeingRestoredAndStillEndsTheProcess) {
    for (const bool committed : {false, true}) {
        ScratchDir dir;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            installInterruptCleanup();
            const int directory = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
            RestoredFile file;
            if (directory < 0 || !file.create(directory, "f")) _exit(2);
            std::fputs("bytes", file.stream());
            if (committed && !(file.close() && file.commit())) _exit(2);
            raise(SIGTERM);
            _exit(3);
        }
        EXPECT_EQ(endingSignal(child), SIGTERM) << committed;
        EXPECT_EQ(entries(dir.path()),
                  committed ? std::vector<std::string>{"f"} : std::vector<std::string>{})
            << committed;
    }
}

TEST(InterruptCleanup, AnInterruptedCreateLeavesNoArchive) {
    // The archive exists, its list begun, while the names are read from standard input.
    ScratchDir dir;
    int names[2];
    ASSERT_EQ(pipe(names), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(names[0], 0);
        close(names[1]);
        if (chdir(dir.path().c_str()) != 0) _exit(2);
        const std::string program = lumoxBinary();
        execl(program.c_str(), program.c_str(), "-1", "a.lmx", static_cast<char*>(nullptr));
        _exit(2);
    }
    close(names[0]);
    const std::string archive = dir / "a.lmx";
    for (int i = 0; i < 2000 && !fileExists(archive); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fileExists(archive));
    kill(child, SIGINT);
    EXPECT_EQ(endingSignal(child), SIGINT);
    close(names[1]);
    EXPECT_FALSE(fileExists(archive));
}

TEST(InterruptCleanup, AFileSizeLimitIsAFailedWrite) {
    // Each file fits below the limit of 16 KB, the archive of all five does not.
    ScratchDir dir;
    std::string script = "ulimit -f 16; exec \"$0\" -0 a.lmx";
    uint32_t seed = 1;
    for (const char* name : {"m1.exe", "m2.exe", "m3.exe", "m4.exe", "m5.exe"}) {
        writeFile(dir / name, "MZ" + randomBytes(8000, seed++));
        script += std::string(" ") + name;
    }
    const RunResult r = runProgram({"/bin/bash", "-c", script, lumoxBinary()}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "a.lmx: File too large\n");
    EXPECT_FALSE(fileExists(dir / "a.lmx"));
}

}  // namespace
}  // namespace lumox::test
