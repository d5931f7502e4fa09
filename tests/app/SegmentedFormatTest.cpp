// The segmented archive's header, list lines, frames and trailer: what is written reads back, and
// every count, length and offset that does not fit the archive is refused before it is used.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "app/archive/ArchiveFormat.h"
#include "app/archive/LittleEndian.h"
#include "app/archive/SegmentedFormat.h"
#include "coding/ContentDigest.h"

namespace lumox {
namespace {

using namespace std::string_view_literals;

// Each level's header has to fail the one-stream prefix check, so that a reader of that form stops
// at once, and yet pass isSegmentedHeader after a trip through a file and LineReader, the way a
// real archive is read.
TEST(SegmentedFormat, HeaderIsRefusedByTheOneStreamHeaderCheck) {
    for (int32_t level = 0; level <= 9; ++level) {
        const std::string line = segmentedHeaderLine(level);
        // What a reader of the one-stream form checks before it reads anything else.
        EXPECT_NE(line.compare(0, headerPrefixLength, headerPrefix), 0) << line;
        FILE* in = std::tmpfile();
        std::fputs(line.c_str(), in);
        std::rewind(in);
        // Declared outside the read so that it is still alive when `read` is checked, after the
        // stream is closed.
        LineReader lines;
        const char* read = lines.readLine(in);
        std::fclose(in);
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(isSegmentedHeader(read)) << read;
    }
    // Near misses: no digit, a letter for the digit, two digits, no hyphen, and the one-stream
    // header itself.
    for (const char* line : {"lumox segmented -", "lumox segmented -x", "lumox segmented -44",
                             "lumox segmented 4", "lumox -4"})
        EXPECT_FALSE(isSegmentedHeader(line)) << line;
}

// listLineProblem takes the running total by reference and adds a line's size only if it accepts
// the line. The sum must stay below maxSegmentedTotal: starting 2 short of it, a size of 1 is
// accepted and a size of 2 is refused. 1125899906842624 is 2^50, one pebibyte in a single line.
TEST(SegmentedFormat, ListLinesHold64BitSizes) {
    const struct {
        // A string_view because one line holds a zero byte: its sv literal keeps the bytes after
        // the zero, where a plain literal would be cut at it.
        std::string_view line;
        int64_t totalBefore;
        const char* problem;  // null: accepted
    } cases[] = {
        {"3000000000\tbig", 0, nullptr},
        {"0\tempty", 5, nullptr},
        {"12\tname\twith tab", 0, nullptr},
        {"-1\tError: over 2 GB", 0, "the size is negative"},
        {"\tname", 0, "the size is not a decimal number"},
        {" 12\tname", 0, "the size is not a decimal number"},
        {"12 name", 0, "the size is not a decimal number"},
        {"12", 0, "the line has no tab"},
        {"12\t", 0, "the name is empty"},
        {"6\tq\0evil"sv, 0, "the name holds the byte 0"},
        {"12345678901234567\tx", 0, "the size is too large"},
        {"1125899906842624\tx", 0, "the sizes total 1 pebibyte or more"},
        {"2\tx", maxSegmentedTotal - 2, "the sizes total 1 pebibyte or more"},
        {"1\tx", maxSegmentedTotal - 2, nullptr},
    };
    for (const auto& c : cases) {
        int64_t total = c.totalBefore;
        const char* problem = listLineProblem(c.line, total, ListForm::segmented);
        EXPECT_STREQ(problem, c.problem) << c.line;
        if (c.problem == nullptr) {
            // Goes through std::string because parseListLine is given a bare pointer, and a
            // string_view promises no terminating zero.
            const int64_t size =
                parseListLine(std::string(c.line).c_str(), ListForm::segmented).size;
            EXPECT_EQ(total, c.totalBefore + size) << c.line;
        } else {
            // A refused line must leave the total as it was.
            EXPECT_EQ(total, c.totalBefore) << c.line;
        }
    }
    // Beyond 2^31 - 1 (2147483647), so a size squeezed into a signed 32-bit integer would not
    // compare equal.
    EXPECT_EQ(parseListLine("3000000000\tbig", ListForm::segmented).size, 3000000000);
}

// A frame's filtered length must lie between 1 and the level's segment size, and its coded length
// may not exceed maxCodedBytes of that filtered length.
TEST(SegmentedFormat, FramesAreBoundedByTheLevel) {
    uint64_t coded = 0;
    uint64_t filtered = 0;
    const uint64_t full = segmentBytes(2);
    EXPECT_TRUE(decodeSegmentFrame(encodeSegmentFrame(1000, full), 2, coded, filtered));
    EXPECT_EQ(coded, 1000u);
    EXPECT_EQ(filtered, full);
    EXPECT_FALSE(decodeSegmentFrame(encodeSegmentFrame(10, full + 1), 2, coded, filtered));
    EXPECT_FALSE(decodeSegmentFrame(encodeSegmentFrame(10, 0), 2, coded, filtered));
    // 99 filtered bytes are fine at this level, so only the coded length, one past its bound, can
    // cause the refusal.
    EXPECT_FALSE(
        decodeSegmentFrame(encodeSegmentFrame(maxCodedBytes(99) + 1, 99), 2, coded, filtered));
    // One byte short of a whole frame.
    EXPECT_FALSE(decodeSegmentFrame(encodeSegmentFrame(10, 10).substr(1), 2, coded, filtered));
}

constexpr int32_t testLevel = 1;

// Two files over two segments: the first holds a whole segment and part of the next.
SegmentedTrailer sampleTrailer(uint64_t lastCoded) {
    const uint64_t full = segmentBytes(testLevel);
    SegmentedTrailer t;
    // The second record takes extreme values (all digest bits set, mode 07777, a time of -1), so a
    // field that loses a bit or its sign on the way shows up when the trailers are compared.
    t.files = {{0x0123456789ABCDEFull, 0644, 1700000000123456789, 0},
               {0xFFFFFFFFFFFFFFFFull, 07777, -1, fileChangedWhileArchived}};
    // The lengths add up to full + 15, as the segments' do: the second segment's 15 bytes are the
    // last 10 of the first file and the 5 of the second.
    t.filteredLengths = {full + 10, 5};
    // Frame offsets count from the first data byte, so the second frame starts after the first
    // frame and its 20 coded bytes.
    t.segments = {{0, 20, full, 0xAAAAull}, {segmentFrameBytes + 20, lastCoded, 15, 0xBBBBull}};
    t.listDigest = 0x1111222233334444ull;
    t.dictionaryDigest = 0x5555666677778888ull;
    return t;
}

// The data the sample trailer describes (frames and coded bytes, not real coding).
uint64_t sampleDataBytes(uint64_t lastCoded) { return 2 * segmentFrameBytes + 20 + lastCoded; }

// An archive: 10 bytes of text part and the 0x1A, `dataBytes` of data, then `tail`.
class ArchiveFile {
public:
    ArchiveFile(uint64_t dataBytes, const std::string& tail) : file(std::tmpfile()) {
        const std::string bytes =
            std::string(10, 't') + "\x1a" + std::string(dataBytes, 'd') + tail;
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        // A stream that was just written must be flushed or repositioned before it is read.
        std::fflush(file);
        size = static_cast<int64_t>(bytes.size());
    }
    ~ArchiveFile() { std::fclose(file); }
    SegmentedTrailerLookup find(uint64_t files = 2) {
        // 11 is where the data start: 10 bytes of text part and the 0x1A.
        return findSegmentedTrailer(file, size, 11, files, testLevel);
    }

private:
    FILE* file;
    int64_t size = 0;
};

// Recomputes the trailer's own digest after a test changed its records, so that only the change
// under test is wrong.
std::string resealed(std::string bytes) {
    // The digest is the trailer's last 8 bytes and covers all the bytes before it.
    const uint64_t digest = ContentDigest::of(bytes.data(), bytes.size() - 8);
    bytes.resize(bytes.size() - 8);
    putLittleEndian(bytes, digest, 8);
    return bytes;
}

TEST(SegmentedFormat, TrailerReadsBackFromTheArchivesEnd) {
    const SegmentedTrailer trailer = sampleTrailer(7);
    const std::string bytes = encodeSegmentedTrailer(trailer);
    ArchiveFile archive(sampleDataBytes(7), bytes);
    const SegmentedTrailerLookup found = archive.find();
    ASSERT_EQ(found.state, TrailerState::valid) << found.problem;
    EXPECT_EQ(found.trailer, trailer);
    EXPECT_EQ(found.start, 11 + static_cast<int64_t>(sampleDataBytes(7)));
    // The trailer records two files, so a list of three contradicts it.
    EXPECT_EQ(archive.find(3).state, TrailerState::damaged);

    // No files, no segments.
    ArchiveFile empty(0, encodeSegmentedTrailer(SegmentedTrailer{}));
    EXPECT_EQ(empty.find(0).state, TrailerState::valid);
}

TEST(SegmentedFormat, CutOrChangedTrailersAreNotTrusted) {
    const std::string bytes = encodeSegmentedTrailer(sampleTrailer(7));
    // Cuts of 1, 8, 15 and so on, always leaving at least one byte of the trailer. Any state but
    // valid will do.
    for (std::size_t cut = 1; cut < bytes.size(); cut += 7) {
        ArchiveFile archive(sampleDataBytes(7), bytes.substr(0, bytes.size() - cut));
        EXPECT_NE(archive.find().state, TrailerState::valid) << "cut " << cut;
    }
    // One flipped bit in every byte in turn, the closing fields and the digest included.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::string changed = bytes;
        changed[i] = static_cast<char>(changed[i] ^ 0x10);
        ArchiveFile archive(sampleDataBytes(7), changed);
        EXPECT_NE(archive.find().state, TrailerState::valid) << "byte " << i;
    }
}

// Each change is made before encoding, so the trailer is well formed and only its index disagrees
// with the level, the files or the data. Taking 1 from the second file, for example, leaves the
// files at full + 14 bytes against the segments' full + 15.
TEST(SegmentedFormat, AnIndexThatDoesNotDescribeTheDataIsDamage) {
    const struct {
        const char* what;
        void (*change)(SegmentedTrailer&);
        const char* problem;
    } cases[] = {
        {"gap", [](SegmentedTrailer& t) { t.segments[1].frameOffset += 1; },
         "the segments do not follow one another"},
        {"short first", [](SegmentedTrailer& t) { t.segments[0].filteredLength = 10; },
         "a segment's length is not the level's"},
        {"first past the level",
         [](SegmentedTrailer& t) { t.segments[0].filteredLength = segmentBytes(testLevel) + 1; },
         "a segment's length is not the level's"},
        {"last too long",
         [](SegmentedTrailer& t) { t.segments[1].filteredLength = segmentBytes(testLevel) + 1; },
         "a segment's length is not the level's"},
        {"coded too long", [](SegmentedTrailer& t) { t.segments[0].codedLength = 1ull << 62; },
         "a segment's coded length is too large"},
        {"files short", [](SegmentedTrailer& t) { t.filteredLengths[1] -= 1; },
         "the files do not fill the segments"},
        {"empty file", [](SegmentedTrailer& t) { t.filteredLengths[1] = 0; },
         "a file's filtered length is wrong"},
        {"file wraps",
         [](SegmentedTrailer& t) {
             // The two lengths sum to 2^64, which wraps to 0 in 64 bits, so a check of the sum
             // alone could be misled.
             t.filteredLengths[0] = ~0ull;
             t.filteredLengths[1] = 1;
         },
         "a file's filtered length is wrong"},
        {"one segment missing", [](SegmentedTrailer& t) { t.segments.pop_back(); },
         "the segments do not fill the data"},
    };
    for (const auto& c : cases) {
        SegmentedTrailer t = sampleTrailer(7);
        c.change(t);
        ArchiveFile archive(sampleDataBytes(7), encodeSegmentedTrailer(t));
        const SegmentedTrailerLookup found = archive.find();
        EXPECT_EQ(found.state, TrailerState::damaged) << c.what;
        EXPECT_STREQ(found.problem, c.problem) << c.what;
    }
    // The segments end before the trailer, or run into it.
    for (const uint64_t data : {sampleDataBytes(7) + 1, sampleDataBytes(7) - 1}) {
        ArchiveFile archive(data, encodeSegmentedTrailer(sampleTrailer(7)));
        EXPECT_EQ(archive.find().state, TrailerState::damaged) << data;
    }
}

TEST(SegmentedFormat, CountsAndLengthsBeyondTheTrailerAreRefusedBeforeUse) {
    const std::string bytes = encodeSegmentedTrailer(sampleTrailer(7));
    // The file count (at 5), then the segment count after two file records of 29 bytes.
    const std::size_t segmentCountAt = 5 + 8 + 2 * 29;
    // Both values are traps for 64-bit arithmetic: ~0 wraps as soon as 1 is added, and 2^59 times
    // 32 is 2^64, which wraps to 0. The segment count sits at 5 + 8 + 58 = 71.
    for (const auto& [at, value] :
         {std::pair{std::size_t{5}, ~0ull}, std::pair{std::size_t{5}, 1ull << 59},
          std::pair{segmentCountAt, ~0ull}, std::pair{segmentCountAt, 1ull << 59}}) {
        std::string changed = bytes;
        std::string count;
        putLittleEndian(count, value, 8);
        changed.replace(at, 8, count);
        // Resealed, so that the digest matches and the count itself has to be refused.
        ArchiveFile archive(sampleDataBytes(7), resealed(changed));
        const SegmentedTrailerLookup found = archive.find();
        EXPECT_EQ(found.state, TrailerState::damaged) << at << ": " << value;
    }
    // A trailer length larger than the archive, or than the bytes after the 0x1A.
    for (const uint64_t length : {uint64_t{~0ull}, uint64_t{bytes.size() + 50}}) {
        std::string changed = bytes;
        std::string field;
        putLittleEndian(field, length, 8);
        // The length field starts 20 bytes before the trailer's end.
        changed.replace(changed.size() - 20, 8, field);
        // With 10 bytes of data the whole file is only 21 bytes longer than the trailer, so a
        // length 50 bytes too large reaches back past its beginning.
        ArchiveFile archive(10, changed);
        EXPECT_EQ(archive.find().state, TrailerState::damaged) << length;
    }
}

}  // namespace
}  // namespace lumox
