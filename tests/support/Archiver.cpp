// Archives through the whole program.
#include "support/Archiver.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace lumox::test {

// Runs the program end to end inside one scratch directory. The constructor installs an isolated
// copy, create packs files into a.lmx, and extract unpacks given archive bytes in a newly numbered
// directory. Each extraction moves `out`, so restored looks only at the latest one. roundTrip
// chains these steps and records mismatches as test expectations.
Archiver::Archiver() {
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::create_directories(dir / "src");
    program = installIsolatedProgram(dir / "bin");
}

RunResult Archiver::create(int level, const std::vector<NamedFile>& files) {
    // An archive left by an earlier call would otherwise be read by archive() after a run that
    // wrote none.
    std::filesystem::remove(dir / "a.lmx");
    std::vector<std::string> args{program, levelOption(level), "a.lmx"};
    for (const auto& [name, bytes] : files) {
        writeFile(dir / ("src/" + name), bytes);
        args.push_back("src/" + name);
    }
    return runProgram(args, dir.path());
}

std::string Archiver::archive() const { return readFile(dir / "a.lmx"); }

RunResult Archiver::extract(const std::string& archiveBytes) {
    return extract(archiveBytes, program);
}

RunResult Archiver::extract(const std::string& archiveBytes, const std::string& extractor) {
    // Counting up first gives out1, out2 and so on, so files of an earlier extraction cannot
    // satisfy restored().
    out = dir / ("out" + std::to_string(++extractions));
    std::filesystem::create_directories(out);
    installFixtureDictionary(out);
    writeFile(out + "/a.lmx", archiveBytes);
    return runProgram({extractor, "a.lmx"}, out);
}

std::string Archiver::restored(const std::string& name) const {
    const std::string path = out + "/src/" + name;
    return fileExists(path) ? readFile(path) : std::string("<missing>");
}

std::string Archiver::programWithoutDictionary() {
    std::filesystem::create_directories(dir / "bare");
    const std::string bare = dir / "bare/lumox";
    copyFile(program, bare);
    std::filesystem::permissions(bare, std::filesystem::perms::owner_all);
    return bare;
}

Archiver::Created Archiver::roundTrip(int level, const std::vector<NamedFile>& files) {
    Created created{create(level, files), ""};
    EXPECT_EQ(created.run.status, 0) << created.run.out << created.run.err;
    created.archive = archive();
    const RunResult extracted = extract(created.archive);
    EXPECT_EQ(extracted.status, 0) << extracted.out << extracted.err;
    // The archive carries its checksums, and every file was checked against them.
    EXPECT_EQ(extracted.err.find("holds no checksums"), std::string::npos) << extracted.err;
    // Comparing inside EXPECT_TRUE keeps whole file contents out of the failure message.
    for (const auto& [name, bytes] : files)
        EXPECT_TRUE(restored(name) == bytes) << name << " at level " << level;
    return created;
}

}  // namespace lumox::test
