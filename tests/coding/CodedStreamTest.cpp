// The archive's byte streams: level 0 stores bytes, above it they are coded through the model;
// a cut-off coded stream shows as more than 3 reads past its end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "coding/CodedStream.h"
#include "support/TestSupport.h"

namespace lumox {
namespace {

// Writes the bytes through an archive sink into a temporary file and reads the raw file back, so
// tests can compare or cut what is stored. Each call builds its own model, as decodedForm does, so
// both directions start from the same state.
std::string codedForm(int level, const std::string& bytes) {
    ModelContext model;
    model.createHistory(level);
    FILE* file = std::tmpfile();
    {
        const std::unique_ptr<ByteSink> sink = makeArchiveSink(model, file);
        // Through unsigned char, a byte such as 255 reaches the sink as 255, not -1.
        for (unsigned char c : bytes) sink->put(c);
        sink->flush();
    }
    std::rewind(file);
    std::string out;
    for (int c = std::getc(file); c != EOF; c = std::getc(file))
        out.push_back(static_cast<char>(c));
    std::fclose(file);
    return out;
}

struct Decoded {
    std::string bytes;
    int64_t pastEnd;
};

// The caller passes the count because the loop does not look for an end: a cut stream still yields
// count bytes, and only pastEnd tells.
Decoded decodedForm(int level, const std::string& stored, std::size_t count) {
    ModelContext model;
    model.createHistory(level);
    FILE* file = std::tmpfile();
    std::fwrite(stored.data(), 1, stored.size(), file);
    std::rewind(file);
    Decoded out;
    {
        const std::unique_ptr<ByteSource> source = makeArchiveSource(model, file);
        for (std::size_t i = 0; i < count; ++i)
            out.bytes.push_back(static_cast<char>(source->get()));
        out.pastEnd = source->bytesPastEnd();
    }
    std::fclose(file);
    return out;
}

TEST(CodedStream, LevelZeroStoresBytesAndEndsWithMinusOne) {
    // The brace list keeps the leading zero byte, where a string literal would end at it.
    const std::string bytes = {0, 77, static_cast<char>(255)};
    EXPECT_EQ(codedForm(0, bytes), bytes);
    ModelContext model;
    model.createHistory(0);
    EXPECT_EQ(model.tables, nullptr);  // stored bytes never ask the model
    FILE* file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    const std::unique_ptr<ByteSource> source = makeArchiveSource(model, file);
    for (int c : {0, 77, 255, -1}) EXPECT_EQ(source->get(), c);
    // Three bytes are stored and four were asked for, so one read fell past the end.
    EXPECT_EQ(source->bytesPastEnd(), 1);
    std::fclose(file);
}

TEST(CodedStream, CodedBytesRoundTripAndACutShowsPastTheEnd) {
    const std::string text =
        test::readFile(test::testData("english.txt")).substr(0, 4000) + test::randomBytes(500, 3);
    const std::string coded = codedForm(1, text);
    EXPECT_LT(coded.size(), text.size());
    const Decoded whole = decodedForm(1, coded, text.size());
    EXPECT_EQ(whole.bytes, text);
    EXPECT_LE(whole.pastEnd, 3);
    // Eight bytes are cut, more than the 3 reads past the end that a whole stream may need.
    const Decoded cut = decodedForm(1, coded.substr(0, coded.size() - 8), text.size());
    EXPECT_GT(cut.pastEnd, 3);
}

}  // namespace
}  // namespace lumox
