// Round trips through the whole program.
#include "support/Archiver.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace lumox::test {

Archiver::Archiver() : program(installIsolatedProgram(dir.path())) {}

std::string Archiver::roundTrip(int level, const std::vector<NamedFile>& files) {
    std::filesystem::create_directories(dir / "src");
    std::vector<std::string> args{program, levelOption(level), "a.lmx"};
    for (const auto& [name, bytes] : files) {
        writeFile(dir / ("src/" + name), bytes);
        args.push_back("src/" + name);
    }
    const RunResult created = runProgram(args, dir.path());
    EXPECT_EQ(created.status, 0) << created.err;
    const std::string out = dir / ("out" + std::to_string(++extractions));
    std::filesystem::create_directories(out);
    const RunResult extracted = runProgram({program, dir / "a.lmx"}, out);
    EXPECT_EQ(extracted.status, 0) << extracted.out << extracted.err;
    // The archive carries its checksums, and every file was checked against them.
    EXPECT_EQ(extracted.err.find("holds no checksums"), std::string::npos) << extracted.err;
    for (const auto& [name, bytes] : files) {
        const std::string restored = out + "/src/" + name;
        EXPECT_TRUE(fileExists(restored)) << name;
        if (fileExists(restored)) {
            EXPECT_TRUE(readFile(restored) == bytes) << name;
        }
    }
    const std::string archive = readFile(dir / "a.lmx");
    std::filesystem::remove(dir / "a.lmx");
    return archive;
}

RunResult Archiver::extract(const std::string& archive) {
    const std::string out = dir / ("damaged" + std::to_string(++extractions));
    std::filesystem::create_directories(out);
    writeFile(out + "/a.lmx", archive);
    return runProgram({program, "a.lmx"}, out);
}

}  // namespace lumox::test
