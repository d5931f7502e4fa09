// Segmented archives through the whole program, in-process so that a run can ask for small
// segments: round trips with every kind of member, the same archive for any number of threads, a
// damaged segment that costs only the files it holds, an archive cut off inside its segments, and
// (long) the levels that take gigabytes and a file past 2 GB, which only this form holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/cli/RunDriver.h"
#include "support/TestSupport.h"

namespace lumox::test {
namespace {

constexpr uint64_t smallSegment = 1 << 16;

// Runs the driver in `dir` with segments of 64 KiB, standard output and error caught in files
// (standard input from `input` when it is given).
RunResult runIn(const ScratchDir& dir, std::vector<std::string> args,
                const std::string* input = nullptr) {
    const std::filesystem::path previous = std::filesystem::current_path();
    installFixtureDictionary(dir.path());
    std::filesystem::current_path(dir.path());
    if (input != nullptr) writeFile("run.in", *input);
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved[3] = {dup(0), dup(1), dup(2)};
    const int inFile = open(input != nullptr ? "run.in" : "/dev/null", O_RDONLY);
    const int outFile = open("run.out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFile = open("run.err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(inFile, 0);
    dup2(outFile, 1);
    dup2(errFile, 2);
    args.insert(args.begin(), "lumox");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    RunHooks hooks;
    hooks.segmentBytes = smallSegment;
    RunResult result;
    result.status = runDriver(static_cast<int>(argv.size()), argv.data(), hooks);
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd = 0; fd < 3; ++fd) {
        dup2(saved[fd], fd);
        close(saved[fd]);
    }
    for (int fd : {inFile, outFile, errFile}) close(fd);
    result.out = readFile("run.out");
    result.err = readFile("run.err");
    for (const char* name : {"run.in", "run.out", "run.err"}) std::remove(name);
    std::filesystem::current_path(previous);
    return result;
}

// A tree of every kind of member: a file across several segments, many small files, an empty
// one, binaries (one with its own mode), a symbolic link and an empty directory.
void writeTree(const ScratchDir& dir) {
    const std::string text = readFile(testData("english.txt"));
    std::string large;
    while (large.size() < 3 * smallSegment) large += text + randomBytes(3000, large.size());
    std::filesystem::create_directories(dir / "tree/many");
    std::filesystem::create_directories(dir / "tree/empty dir");
    writeFile(dir / "tree/large", large);
    for (int i = 0; i < 40; ++i)
        writeFile(dir / ("tree/many/" + std::to_string(i)), text.substr(i * 7, i * 3));
    writeFile(dir / "tree/empty", "");
    writeFile(dir / "tree/binary.bin", readFile(testData("binary.bin")));
    writeFile(dir / "tree/mz.exe", readFile(testData("mz.exe")));
    chmod((dir / "tree/mz.exe").c_str(), 0750);
    std::filesystem::create_symlink("many/3", dir / "tree/link");
}

class SegmentedRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(SegmentedRoundTrip, AnyThreadsWriteTheSameArchiveThatRestoresEveryMember) {
    const std::string level = levelOption(GetParam());
    ScratchDir dir;
    writeTree(dir);
    // Each thread holds a model of the level, gigabytes above level 4: there two threads show
    // what eight do (the tree is cut into the same segments either way), and the readers, which
    // would otherwise take as many threads as the free memory allows, take two, so that long
    // tests running side by side do not exhaust the machine together.
    const bool large = GetParam() > 4;
    const std::vector<std::string> threadCounts =
        large ? std::vector<std::string>{"-T1", "-T2"}
              : std::vector<std::string>{"-T1", "-T2", "-T8"};
    const std::string readers = large ? "-T2" : "-T3";
    std::string first;
    for (const std::string& threads : threadCounts) {
        const std::string name = std::string("t") + threads + ".lmx";
        const RunResult created = runIn(dir, {level, threads, name, "tree"});
        ASSERT_EQ(created.status, 0) << threads << created.err;
        const std::string bytes = readFile(dir / name);
        EXPECT_EQ(bytes.compare(0, 20, "lumox segmented " + level + "\r\n"), 0);
        if (first.empty()) first = bytes;
        EXPECT_TRUE(bytes == first) << threads << " wrote another archive";
    }
    // To standard output, from standard input: the same archive, restored the same way.
    const RunResult piped = runIn(dir, {level, readers, "-", "tree"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(piped.out == first);
    const RunResult fromInput = runIn(dir, {"-q", "-t", readers, "-"}, &first);
    EXPECT_EQ(fromInput.status, 0) << fromInput.err;
    // The large file alone fills more than two segments.
    const RunResult listed = runIn(dir, {"--list", "t-T1.lmx"});
    const std::size_t count = listed.out.rfind(" bytes, ");
    ASSERT_NE(count, std::string::npos) << listed.out;
    EXPECT_GE(std::stoi(listed.out.substr(count + 8)), 4) << listed.out;
    EXPECT_NE(listed.out.find("lrwxrwxrwx"), std::string::npos) << listed.out;

    const RunResult tested = runIn(dir, {"--test", readers, "t-T1.lmx"});
    EXPECT_EQ(tested.status, 0) << tested.err;
    std::filesystem::create_directory(dir / "out");
    const RunResult extracted = runIn(dir, {readers, "-C", "out", "t-T1.lmx"});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(treeEntries(dir / "out/tree"), treeEntries(dir / "tree"));
    for (const std::string& entry : treeEntries(dir / "tree")) {
        const std::filesystem::path path = dir / ("tree/" + entry);
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) {
            EXPECT_TRUE(readFile(dir / ("out/tree/" + entry)) == readFile(path)) << entry;
        }
    }
    EXPECT_EQ(std::filesystem::read_symlink(dir / "out/tree/link"), "many/3");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "out/tree/empty dir"));
    struct stat info;
    ASSERT_EQ(stat((dir / "out/tree/mz.exe").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0750u & ~0022u & 0777u);
    // Extracting again compares, and never overwrites; names select, as in the one-stream form.
    const RunResult again =
        runIn(dir, {readers, "-C", "out", "t-T1.lmx", "tree/large", "tree/link"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out.substr(0, again.out.find('\n', again.out.find("tree/link"))),
              std::to_string(std::filesystem::file_size(dir / "tree/large")) +
                  "\ttree/large: identical  \n6\ttree/link: identical  ");
}

INSTANTIATE_TEST_SUITE_P(Levels, SegmentedRoundTrip, ::testing::Values(0, 1, 2, 4));
INSTANTIATE_TEST_SUITE_P(Long, SegmentedRoundTrip, ::testing::Values(6, 8));

// Files whose filtered bytes (FileType byte, then the file: random bytes are stored plainly)
// fall on known segments of 65536 bytes: a [0, 30001) in the first, b [30001, 90002) across the
// first two, c [90002, 110003) in the second, d [110003, 150004) across the second and third, e
// [150004, 200005) across the third and fourth.
const std::vector<std::pair<std::string, std::size_t>> placedFiles = {
    {"a", 30000}, {"b", 60000}, {"c", 20000}, {"d", 40000}, {"e", 50000}};

std::string placedArchive(const ScratchDir& dir, const char* threads) {
    std::vector<std::string> args = {"-1", threads, "a.lmx"};
    uint32_t seed = 1;
    for (const auto& [name, size] : placedFiles) {
        writeFile(dir / name, randomBytes(size, seed++));
        args.push_back(name);
    }
    EXPECT_EQ(runIn(dir, args).status, 0);
    return readFile(dir / "a.lmx");
}

// The data offset of segment k's frame: frames hold the coded length (u64) first.
std::size_t frameOffset(const std::string& archive, int k) {
    std::size_t at = archive.find('\x1a') + 1;
    for (int i = 0; i < k; ++i) {
        uint64_t coded = 0;
        for (int b = 0; b < 8; ++b)
            coded |= static_cast<uint64_t>(static_cast<uint8_t>(archive[at + b])) << (8 * b);
        at += 16 + coded;
    }
    return at;
}

TEST(SegmentedDamage, AFlippedByteInASegmentLosesOnlyTheFilesItHolds) {
    ScratchDir dir;
    std::string archive = placedArchive(dir, "-T2");
    ASSERT_NE(archive.find("30000\ta\r\n60000\tb\r\n20000\tc\r\n"), std::string::npos);
    archive[frameOffset(archive, 1) + 16 + 100] ^= 0x20;
    writeFile(dir / "damaged.lmx", archive);
    std::filesystem::create_directory(dir / "out");
    const RunResult r = runIn(dir, {"-C", "out", "damaged.lmx"});
    EXPECT_EQ(r.status, 1);
    for (const std::string lost : {"b", "c", "d"}) {
        EXPECT_NE(r.out.find(lost + ": not restored: it lies in a damaged segment\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.err.find("lumox: Archive damaged.lmx is damaged: " + lost +
                             " lies in a damaged segment\n"),
                  std::string::npos)
            << r.err;
    }
    EXPECT_EQ(treeEntries(dir / "out"), (std::vector<std::string>{"a", "e"}));
    for (const char* whole : {"a", "e"})
        EXPECT_TRUE(readFile(dir / ("out/" + std::string(whole))) == readFile(dir / whole));
    // Files outside the damaged segment are restored as if nothing were wrong.
    const RunResult selected = runIn(dir, {"-t", "damaged.lmx", "a", "e"});
    EXPECT_EQ(selected.status, 0) << selected.err;
    EXPECT_EQ(selected.err.find("damaged"), std::string::npos) << selected.err;
}

TEST(SegmentedDamage, ACutArchiveRestoresTheFilesOfItsWholeSegments) {
    ScratchDir dir;
    const std::string archive = placedArchive(dir, "-T3");
    // Inside the third segment: the first two are whole.
    writeFile(dir / "cut.lmx", archive.substr(0, frameOffset(archive, 2) + 30));
    std::filesystem::create_directory(dir / "out");
    const RunResult r = runIn(dir, {"-C", "out", "cut.lmx"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("lumox: the checksums of cut.lmx are cut off, so damage to it cannot be "
                         "detected\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Archive cut.lmx is incomplete: its data end inside d\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(treeEntries(dir / "out"), (std::vector<std::string>{"a", "b", "c"}));
    for (const char* whole : {"a", "b", "c"})
        EXPECT_TRUE(readFile(dir / ("out/" + std::string(whole))) == readFile(dir / whole));
}

// A single file of more than 2^31 bytes (sparse: a few bytes of its own, then zeros) through the
// 64-bit sizes of the segmented form; the one-stream form refuses it, saying that -T holds it.
TEST(SegmentedPastTwoGigabytesLong, OnlyTheSegmentedFormHoldsIt) {
    ScratchDir dir;
    installFixtureDictionary(dir.path());
    const off_t size = (off_t{2} << 30) + 12345;
    writeFile(dir / "big", "big starts here");
    ASSERT_EQ(truncate((dir / "big").c_str(), size), 0);
    const RunResult one = runLumox({"-0", "one.lmx", "big"}, dir.path());
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(one.err,
              "File sizes must total less than 2 gigabytes\n"
              "lumox: -T writes the segmented form of archive, which has no such limit\n");

    const RunResult created = runLumox({"-0", "-T4", "seg.lmx", "big"}, dir.path());
    ASSERT_EQ(created.status, 0) << created.err;
    const std::string sizeText = std::to_string(size);
    EXPECT_EQ(created.out.substr(0, created.out.find('\n')),
              sizeText + "\tbig:  -> " + std::to_string(size + 1) + " filtered");
    const RunResult listed = runLumox({"--list", "seg.lmx"}, dir.path());
    EXPECT_NE(listed.out.find(sizeText + "  big\n" + sizeText + " bytes in 1 file"),
              std::string::npos)
        << listed.out;
    const RunResult tested = runLumox({"--test", "-T4", "seg.lmx"}, dir.path());
    EXPECT_EQ(tested.status, 0) << tested.err;
    EXPECT_NE(tested.out.find(sizeText + "\tbig: tested"), std::string::npos) << tested.out;
}

}  // namespace
}  // namespace lumox::test
