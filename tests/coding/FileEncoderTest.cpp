// Compression's decode-back check: a form is kept only when decoding it back gives every byte of
// the file and reads every byte of the form; otherwise the file is stored plain, with a note
// saying why.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "coding/CodingNotes.h"
#include "coding/FileEncoder.h"
#include "text/TextContext.h"

namespace lumox {
namespace {

constexpr int mask = 0x5A;

// A form that XORs every byte, and whose decoder can be made wrong at one position or the form
// one byte longer than the decoder reads.
class XorForm final : public FileForm {
public:
    XorForm(int wrongPosition, bool withTrailingByte)
        : wrongAt(wrongPosition), trailingByte(withTrailingByte) {}

    void write(FILE* in, int32_t n, FILE* form) override {
        for (int32_t i = 0; i < n; ++i) std::putc(std::getc(in) ^ mask, form);
        if (trailingByte) std::putc(0, form);
    }
    void startReading(FileSource& formSource) override { source = &formSource; }
    int next() override {
        read += 1;
        const int c = source->get() ^ mask;
        return decoded++ == wrongAt ? c ^ 1 : c;
    }
    int64_t bytesRead() const override { return read; }

private:
    int wrongAt;
    bool trailingByte;
    FileSource* source = nullptr;
    int64_t read = 0;
    int decoded = 0;
};

class StringSink final : public ByteSink {
public:
    void put(int c) override { bytes.push_back(static_cast<char>(c)); }
    std::string bytes;
};

struct RecordedNotes final : CodingNotes {
    void progress(int64_t) override {}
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

FILE* fileOf(const std::string& bytes) {
    FILE* in = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), in);
    std::rewind(in);
    return in;
}

TEST(FileEncoder, AFormIsKeptOnlyWhenItDecodesBackExactly) {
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
        TextContext text;
        RecordedNotes notes;
        FileEncoder encoder(text, 4, &notes);
        FILE* in = fileOf(file);
        StringSink out;
        XorForm form(c.wrongAt, c.trailingByte);
        FilePlan plan;
        plan.fileType = fileTypeExecutable;
        const auto encoded =
            encoder.encodeThrough(form, plan, in, static_cast<int32_t>(file.size()), out);
        std::fclose(in);
        ASSERT_TRUE(encoded.has_value());
        EXPECT_EQ(out.bytes, static_cast<char>(c.storedType) + c.storedBytes);
        EXPECT_EQ(encoded->fileType, c.storedType);
        EXPECT_EQ(encoded->digest, ContentDigest::of(file.data(), file.size()));
        EXPECT_EQ(notes.note, c.note);
    }
}

// A text form that claims `formBytes` bytes: a sparse temporary file, so that a form past 2^31
// or 2^32 bytes costs no disk.
class HugeForm final : public FileForm {
public:
    explicit HugeForm(int64_t bytes) : formBytes(bytes) {}
    void write(FILE*, int32_t, FILE* form) override {
        fseeko(form, formBytes - 1, SEEK_SET);
        std::putc(0, form);
    }
    void startReading(FileSource& formSource) override { source = &formSource; }
    int next() override { return source->get(); }
    int64_t bytesRead() const override { return 0; }

private:
    int64_t formBytes;
    FileSource* source = nullptr;
};

TEST(FileEncoder, AFormLongerThanAStreamCanBeIsNeverKept) {
    // A form of 2^31 bytes or more would once wrap to a negative (or small) 32-bit size, pass
    // the keep-or-store rule and be coded as no bytes at all.
    const std::string file(300, 'a');
    for (const int64_t formBytes : {int64_t{1} << 31, (int64_t{1} << 32) + 200}) {
        for (const int32_t level : {0, 4}) {
            SCOPED_TRACE(std::to_string(formBytes) + " bytes at level " + std::to_string(level));
            TextContext text;
            FileEncoder encoder(text, level, nullptr);
            FILE* in = fileOf(file);
            StringSink out;
            HugeForm form(formBytes);
            FilePlan plan;
            plan.fileType = fileTypeText;
            const auto encoded =
                encoder.encodeThrough(form, plan, in, static_cast<int32_t>(file.size()), out);
            std::fclose(in);
            ASSERT_TRUE(encoded.has_value());
            EXPECT_EQ(encoded->fileType, fileTypePlain);
            EXPECT_TRUE(out.bytes == static_cast<char>(fileTypePlain) + file);
        }
    }
}

}  // namespace
}  // namespace lumox
