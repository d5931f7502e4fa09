// Compression's decode-back check: a transform is kept only when decoding it back gives every
// byte of the file and reads every transformed byte; otherwise the file is stored plain, with a
// note saying why.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "coding/CodingNotes.h"
#include "coding/Filter.h"
#include "coding/RunContext.h"

namespace lumox {
namespace {

constexpr int mask = 0x5A;

// A transform that XORs every byte, and whose decoder can be made wrong at one position or the
// stream one byte longer than the decoder reads.
class XorFilter final : public Filter {
public:
    XorFilter(RunContext& runContext, int wrongPosition, bool withTrailingByte)
        : Filter(runContext), wrongAt(wrongPosition), trailingByte(withTrailingByte) {}

    void encode(FILE* in, int32_t n) override {
        for (int32_t i = 0; i < n; ++i) std::putc(std::getc(in) ^ mask, transformed);
        if (trailingByte) std::putc(0, transformed);
    }
    int decode() override {
        const int c = readTransformedByte() ^ mask;
        return decoded++ == wrongAt ? c ^ 1 : c;
    }

private:
    int wrongAt;
    bool trailingByte;
    int decoded = 0;
};

class StringSink final : public ByteSink {
public:
    void put(int c) override { bytes.push_back(static_cast<char>(c)); }
    std::string bytes;
};

struct RecordedNotes final : CodingNotes {
    void progress(int32_t) override {}
    void transformMismatch(int32_t, int32_t position, int original, int decoded) override {
        note = "mismatch at " + std::to_string(position) + ": " + std::to_string(original) + " " +
               std::to_string(decoded);
    }
    void transformMiscount(int32_t, int64_t read, int64_t written) override {
        note = "read " + std::to_string(read) + " of " + std::to_string(written);
    }
    void transformKept(int32_t, int64_t streamBytes) override {
        note = "kept " + std::to_string(streamBytes);
    }
    void noStreamFile(int) override { note = "no stream file"; }
    std::string note;
};

TEST(Filter, ATransformIsKeptOnlyWhenItDecodesBackExactly) {
    const std::string file = "MZ an executable's bytes";
    std::string transformedForm;
    for (char c : file) transformedForm.push_back(static_cast<char>(c ^ mask));
    struct Case {
        int wrongAt;
        bool trailingByte;
        int32_t storedType;
        std::string storedBytes;
        std::string note;
    };
    const Case cases[] = {
        {-1, false, fileTypeExecutable, transformedForm, "kept 24"},
        {5, false, fileTypePlain, file, "mismatch at 5: 32 33"},
        {23, false, fileTypePlain, file, "mismatch at 23: 115 114"},
        {-1, true, fileTypePlain, file, "read 24 of 25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        RunContext run;
        RecordedNotes notes;
        run.notes = &notes;
        run.fileType = fileTypeExecutable;
        FILE* in = std::tmpfile();
        ASSERT_NE(in, nullptr);
        std::fputs(file.c_str(), in);
        std::rewind(in);
        StringSink out;
        XorFilter filter(run, c.wrongAt, c.trailingByte);
        ASSERT_TRUE(filter.compressFile(in, static_cast<int32_t>(file.size()), out));
        std::fclose(in);
        EXPECT_EQ(out.bytes, static_cast<char>(c.storedType) + c.storedBytes);
        EXPECT_EQ(run.fileType, c.storedType);
        EXPECT_EQ(notes.note, c.note);
    }
}

// A text transform whose form claims `formBytes` bytes: a sparse temporary file, so that a form
// past 2^31 or 2^32 bytes costs no disk.
class HugeFormFilter final : public Filter {
public:
    HugeFormFilter(RunContext& runContext, int64_t bytes) : Filter(runContext), formBytes(bytes) {}
    void encode(FILE*, int32_t) override {
        fseeko(transformed, formBytes - 1, SEEK_SET);
        std::putc(0, transformed);
    }
    int decode() override { return readTransformedByte(); }

private:
    int64_t formBytes;
};

TEST(Filter, AFormLongerThanAStreamCanBeIsNeverKept) {
    // A form of 2^31 bytes or more would once wrap to a negative (or small) 32-bit size, pass
    // the keep-or-store rule and be coded as no bytes at all.
    const std::string file(300, 'a');
    for (const int64_t formBytes : {int64_t{1} << 31, (int64_t{1} << 32) + 200}) {
        for (const int32_t level : {0, 4}) {
            SCOPED_TRACE(std::to_string(formBytes) + " bytes at level " + std::to_string(level));
            RunContext run;
            run.model.level = level;
            run.fileType = fileTypeText;
            FILE* in = std::tmpfile();
            ASSERT_NE(in, nullptr);
            std::fputs(file.c_str(), in);
            std::rewind(in);
            StringSink out;
            HugeFormFilter filter(run, formBytes);
            ASSERT_TRUE(filter.compressFile(in, static_cast<int32_t>(file.size()), out));
            std::fclose(in);
            EXPECT_EQ(run.fileType, fileTypePlain);
            EXPECT_TRUE(out.bytes == static_cast<char>(fileTypePlain) + file);
        }
    }
}

}  // namespace
}  // namespace lumox
