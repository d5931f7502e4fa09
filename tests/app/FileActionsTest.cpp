// The per-file actions of extraction: each decodes exactly the listed size (so the next file's
// data are found), prints the file's outcome and says whether the file holds its stored bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "app/archive/FileActions.h"
#include "coding/ContentDigest.h"
#include "coding/FileDecoder.h"
#include "support/TestSupport.h"

namespace lumox::test {
namespace {

// Decodes the bytes it is given, counting the calls, with a chosen status at the end.
class ScriptedFile final : public DecodedFile {
public:
    ScriptedFile(std::string decodedBytes, DecodeStatus statusAtEnd)
        : bytes(std::move(decodedBytes)), endStatus(statusAtEnd) {}
    // Counts the call even past the end, where it returns -1, so reading one byte too many shows
    // up in calls. The cast keeps bytes of 0x80 and above from turning negative and being confused
    // with -1.
    int next() override {
        const std::size_t i = calls++;
        return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : -1;
    }
    // Fixed at construction and the same before, during and after reading: a failed file still
    // delivers all its bytes.
    DecodeStatus status() const override { return endStatus; }
    const char* failureNote() const override { return "not restored: scripted\n"; }
    bool dataCutOff() const override { return false; }
    CodingNotes* notes() const override { return nullptr; }
    std::size_t calls = 0;

private:
    std::string bytes;
    DecodeStatus endStatus;
};

// What the action returned, what it printed, and how many times it asked for a byte.
struct Outcome {
    FileOutcome result;
    std::string out;
    std::size_t decodes;
};

// Runs one action on a scripted file whose listed size is the length of stored. An action that
// decodes exactly its size therefore gives decodes equal to stored.size(); stopping early gives
// less, reading on gives more.
template <class Action>
Outcome perform(const std::string& stored, DecodeStatus status, Action action) {
    ScriptedFile file(stored, status);
    ::testing::internal::CaptureStdout();
    const FileOutcome result = action(file, static_cast<int32_t>(stored.size()));
    // The action's output may still sit in the stdio buffer; it is pushed out before the capture
    // ends.
    std::fflush(stdout);
    return {result, ::testing::internal::GetCapturedStdout(), file.calls};
}

// Matches files scripted as "stored" and no others here: "stoned" has the same length, so only the
// digest tells the two apart.
const uint64_t storedDigest = ContentDigest::of("stored", 6);

TEST(FileActions, ExtractWritesTheBytesOrReportsWhyNot) {
    ScratchDir dir;
    // Builds an action for perform. The inner lambda copies name and expected because it runs
    // after this call has returned; dir is held by reference and outlives it.
    const auto extract = [&](const std::string& name, ExpectedDigest expected = storedDigest) {
        return [&dir, name, expected](DecodedFile& f, int32_t size) {
            // Local to the action, so it is already destroyed when the test looks at what is in
            // the directory.
            RestoredFile out;
            EXPECT_TRUE(out.create(AT_FDCWD, dir / name));
            return extractFile(f, out, size, name, expected);
        };
    };
    const Outcome ok = perform("stored", DecodeStatus::ok, extract("ok"));
    EXPECT_EQ(ok.result, FileOutcome::restored);
    EXPECT_EQ(ok.out, "extracted  \n");
    EXPECT_EQ(readFile(dir / "ok"), "stored");
    // Without a stored digest (an archive that holds none) the bytes are taken as they come.
    EXPECT_EQ(perform("stored", DecodeStatus::ok, extract("unchecked", {})).result,
              FileOutcome::restored);

    // Bytes that are not the stored ones never take the stored name.
    const Outcome wrong = perform("stoned", DecodeStatus::ok, extract("wrong"));
    EXPECT_EQ(wrong.result, FileOutcome::checksumMismatch);
    EXPECT_EQ(wrong.out, "checksum mismatch, kept as wrong.damaged\n");
    EXPECT_FALSE(fileExists(dir / "wrong"));
    EXPECT_EQ(readFile(dir / "wrong.damaged"), "stoned");

    // Bytes and digest both match here, so the decoder's status alone must keep the file from
    // being restored.
    const Outcome failed = perform("stored", DecodeStatus::failed, extract("failed"));
    EXPECT_EQ(failed.result, FileOutcome::notRestored);
    EXPECT_EQ(failed.out, "not restored: scripted\n");
    EXPECT_EQ(failed.decodes, 6u);
    EXPECT_FALSE(fileExists(dir / "failed"));

    // A file that cannot be written to its end (files may hold 4096 bytes here): the bytes are
    // still decoded, the file is not restored.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    rlimit small = limit;
    // Only the soft limit is lowered. The hard limit stays as it was, which lets the saved value
    // be set again below.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    ::testing::internal::CaptureStderr();
    // 5000 bytes run past the 4096 allowed, and no digest is given, so the failed write is the
    // only possible cause of the outcome.
    const Outcome unwritten =
        perform(std::string(5000, 's'), DecodeStatus::ok, extract("full", {}));
    ::testing::internal::GetCapturedStderr();
    // The limit goes back before the signal's default action does; in the other order, a large
    // write in between would end the process.
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(unwritten.result, FileOutcome::notRestored);
    EXPECT_EQ(unwritten.out, "not written\n");
    EXPECT_EQ(unwritten.decodes, 5000u);
    EXPECT_FALSE(fileExists(dir / "full"));
}

TEST(FileActions, CompareFindsTheFirstDifferenceAndDecodesOn) {
    struct Case {
        std::string existing;
        DecodeStatus status;
        FileOutcome result;
        std::string out;
    };
    // The archive side is "stored" in each case. Against "stoned" the first difference is at
    // offset 3, 'n' (110) in the file and 'r' (114) in the archive; "sto" has ended there, which
    // shows as -1. In the last case a difference is found and decoding fails as well: the
    // difference is what gets reported.
    const Case cases[] = {
        {"stored", DecodeStatus::ok, FileOutcome::restored, "identical  \n"},
        {"stoned", DecodeStatus::ok, FileOutcome::notRestored,
         "differ at 3: file=110 archive=114\n"},
        {"sto", DecodeStatus::ok, FileOutcome::notRestored, "differ at 3: file=-1 archive=114\n"},
        {"stored!", DecodeStatus::ok, FileOutcome::notRestored, "file is longer\n"},
        {"stored", DecodeStatus::failed, FileOutcome::notRestored, "not restored: scripted\n"},
        {"stoned", DecodeStatus::failed, FileOutcome::notRestored,
         "differ at 3: file=110 archive=114\n"},
    };
    // The archive's bytes equal the file but not the stored digest: never identical.
    {
        ScratchDir other;
        writeFile(other / "existing", "stored");
        FILE* existing = std::fopen((other / "existing").c_str(), "rb");
        const Outcome o =
            perform("stored", DecodeStatus::ok, [existing](DecodedFile& f, int32_t size) {
                // One more than the right digest is a different value even if the unsigned sum
                // wraps around.
                return compareFile(f, existing, size, storedDigest + 1);
            });
        std::fclose(existing);
        EXPECT_EQ(o.result, FileOutcome::checksumMismatch);
        EXPECT_EQ(o.out, "checksum mismatch\n");
    }
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.existing);
        writeFile(dir / "existing", c.existing);
        // Opened anew for each case, so comparing starts at the first byte. The test closes the
        // stream itself, after the action has returned.
        FILE* existing = std::fopen((dir / "existing").c_str(), "rb");
        const Outcome o = perform("stored", c.status, [existing](DecodedFile& f, int32_t size) {
            return compareFile(f, existing, size, storedDigest);
        });
        std::fclose(existing);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.out, c.out);
        // Holds for the cases that differ at offset 3 too: the remaining bytes are still decoded.
        EXPECT_EQ(o.decodes, 6u);
    }
}

TEST(FileActions, TestAndSkipDecodeTheWholeFile) {
    // Builds an action as extract does above, with a check of the digest that testFile hands back
    // through its last argument.
    const auto test = [](ExpectedDigest expected) {
        return [expected](DecodedFile& f, int32_t size) {
            uint64_t decoded = 0;
            const FileOutcome outcome = testFile(f, size, expected, decoded);
            // The digest of what was decoded, whatever the stored one says.
            EXPECT_EQ(decoded == storedDigest, outcome != FileOutcome::checksumMismatch);
            return outcome;
        };
    };
    const Outcome tested = perform("stored", DecodeStatus::ok, test(storedDigest));
    EXPECT_EQ(tested.result, FileOutcome::restored);
    EXPECT_EQ(tested.out, "tested     \n");
    EXPECT_EQ(tested.decodes, 6u);
    const Outcome mismatch = perform("stoned", DecodeStatus::ok, test(storedDigest));
    EXPECT_EQ(mismatch.result, FileOutcome::checksumMismatch);
    EXPECT_EQ(mismatch.out, "checksum mismatch\n");
    // The bytes are right and only the status is bad. The check inside the lambda then expects
    // decoded to equal storedDigest, so testFile has to fill it in on failure as well.
    const Outcome untested = perform("stored", DecodeStatus::failed, test(storedDigest));
    EXPECT_EQ(untested.result, FileOutcome::notRestored);
    EXPECT_EQ(untested.out, "not restored: scripted\n");
    // skipFile already has the signature perform calls, so it needs no lambda. A skipped file
    // counts as notRestored though nothing went wrong, and its 6 bytes are decoded all the same.
    const Outcome skipped = perform("stored", DecodeStatus::ok, skipFile);
    EXPECT_EQ(skipped.result, FileOutcome::notRestored);
    EXPECT_EQ(skipped.out, "skipped    \n");
    EXPECT_EQ(skipped.decodes, 6u);
}

}  // namespace
}  // namespace lumox::test
