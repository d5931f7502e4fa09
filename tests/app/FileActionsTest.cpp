// The per-file actions of extraction: each decodes exactly the listed size (so the next file's
// data are found), prints the file's outcome and says whether the file holds its stored bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/FileActions.h"
#include "coding/RunContext.h"
#include "support/TestSupport.h"

namespace lumox::test {
namespace {

// Decodes the bytes it is given, counting the calls, with a chosen status at the end.
class ScriptedFilter final : public Filter {
public:
    ScriptedFilter(RunContext& runContext, std::string decodedBytes, DecodeStatus endStatus)
        : Filter(runContext), bytes(std::move(decodedBytes)), status(endStatus) {}
    void encode(FILE*, int32_t) override {}
    int decode() override {
        const std::size_t i = calls++;
        return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : -1;
    }
    DecodeStatus decodeStatus() const override { return status; }
    const char* failureNote() const override { return "not restored: scripted\n"; }
    std::size_t calls = 0;

private:
    std::string bytes;
    DecodeStatus status;
};

struct Outcome {
    FileOutcome result;
    std::string out;
    std::size_t decodes;
};

template <class Action>
Outcome perform(const std::string& stored, DecodeStatus status, Action action) {
    RunContext run;
    ScriptedFilter filter(run, stored, status);
    ::testing::internal::CaptureStdout();
    const FileOutcome result = action(filter, static_cast<int32_t>(stored.size()));
    std::fflush(stdout);
    return {result, ::testing::internal::GetCapturedStdout(), filter.calls};
}

TEST(FileActions, ExtractWritesTheBytesOrReportsWhyNot) {
    ScratchDir dir;
    const auto extract = [&](const std::string& name, const char* mode) {
        return [&dir, name, mode](Filter& f, int32_t size) {
            return extractFile(f, std::fopen((dir / name).c_str(), mode), size, dir / name);
        };
    };
    const Outcome ok = perform("stored", DecodeStatus::ok, extract("ok", "wb"));
    EXPECT_EQ(ok.result, FileOutcome::restored);
    EXPECT_EQ(ok.out, "extracted  \n");
    EXPECT_EQ(readFile(dir / "ok"), "stored");

    const Outcome failed = perform("stored", DecodeStatus::failed, extract("failed", "wb"));
    EXPECT_EQ(failed.result, FileOutcome::notRestored);
    EXPECT_EQ(failed.out, "not restored: scripted\n");
    EXPECT_EQ(failed.decodes, 6u);

    // A stream that cannot be written: the bytes are still decoded, the file is not restored.
    writeFile(dir / "readonly", "");
    const Outcome unwritten = perform("stored", DecodeStatus::ok, extract("readonly", "rb"));
    EXPECT_EQ(unwritten.result, FileOutcome::notRestored);
    EXPECT_EQ(unwritten.out, "not written\n");
    EXPECT_EQ(unwritten.decodes, 6u);
}

TEST(FileActions, CompareFindsTheFirstDifferenceAndDecodesOn) {
    struct Case {
        std::string existing;
        DecodeStatus status;
        FileOutcome result;
        std::string out;
    };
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
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.existing);
        writeFile(dir / "existing", c.existing);
        FILE* existing = std::fopen((dir / "existing").c_str(), "rb");
        const Outcome o = perform("stored", c.status, [existing](Filter& f, int32_t size) {
            return compareFile(f, existing, size);
        });
        std::fclose(existing);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.decodes, 6u);
    }
}

TEST(FileActions, TestAndSkipDecodeTheWholeFile) {
    const Outcome tested = perform("stored", DecodeStatus::ok, testFile);
    EXPECT_EQ(tested.result, FileOutcome::restored);
    EXPECT_EQ(tested.out, "tested     \n");
    EXPECT_EQ(tested.decodes, 6u);
    const Outcome untested = perform("stored", DecodeStatus::failed, testFile);
    EXPECT_EQ(untested.result, FileOutcome::notRestored);
    EXPECT_EQ(untested.out, "not restored: scripted\n");
    const Outcome skipped = perform("stored", DecodeStatus::ok, skipFile);
    EXPECT_EQ(skipped.result, FileOutcome::notRestored);
    EXPECT_EQ(skipped.out, "skipped    \n");
    EXPECT_EQ(skipped.decodes, 6u);
}

}  // namespace
}  // namespace lumox::test
