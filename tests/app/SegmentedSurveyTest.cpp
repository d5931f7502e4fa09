// The checks before a segmented archive is decoded: a whole archive passes, a damaged list or
// trailer is named, and one cut off before its trailer keeps the whole segments before the cut.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/archive/ArchiveSurvey.h"
#include "app/archive/SegmentedSink.h"
#include "app/archive/SegmentedSurvey.h"
#include "model/ModelImage.h"
#include "support/TestSupport.h"

namespace lumox {
namespace {

// A stored (level 0) segmented archive of three files whose filtered bytes fill two segments and
// part of a third.
class SegmentedArchive {
public:
    // Builds the archive in file order: header line and list, 0x1A, the sink's frames, then the
    // trailer. The trailer comes last because it needs the sink's segment records and a digest of
    // the text part.
    SegmentedArchive() {
        model.createHistory(0);
        const ModelImage image(model);
        const uint64_t full = segmentBytes(0);
        // Together 2 * full + 57 filtered bytes, so the third segment holds 57. f0 runs 7 bytes
        // into the second segment, f1 lies wholly within it, and f2 starts there and ends in the
        // third.
        const uint64_t lengths[] = {full + 7, 100, full - 50};
        FILE* file = std::tmpfile();
        std::string text = segmentedHeaderLine(0);
        const char* names[] = {"f0", "f1", "f2"};
        // The list gives one byte less than each filtered length: full + 6, 99 and full - 51.
        for (std::size_t i = 0; i < 3; ++i)
            text += std::to_string(lengths[i] - 1) + "\t" + names[i] + "\r\n";
        text += '\x1a';
        std::fwrite(text.data(), 1, text.size(), file);
        SegmentedTrailer trailer;
        {
            SegmentedSink sink(file, image, 2, segmentBytes(0));
            for (const uint64_t length : lengths) {
                for (uint64_t k = 0; k < length; ++k) sink.put(static_cast<int>(k & 0x7F));
                FileRecord record;
                record.mode = 0640;
                // 1234567890 whole seconds, which the listing test expects as 2009-02-13 23:31:30
                // in UTC.
                record.modifiedNanoseconds = 1234567890000000000;
                trailer.files.push_back(record);
                trailer.filteredLengths.push_back(length);
            }
            // The last segment is only partly filled, so it must be flushed out before the segment
            // records are taken.
            sink.flush();
            trailer.segments = sink.segments();
        }
        std::fflush(file);
        // The digest covers the first text.size() bytes: header, list and the 0x1A. The flush
        // above comes first so that buffered output is in the file when it is read back.
        trailer.listDigest = textPartDigest(file, static_cast<int64_t>(text.size()));
        const std::string tail = encodeSegmentedTrailer(trailer);
        std::fwrite(tail.data(), 1, tail.size(), file);
        std::fflush(file);
        std::rewind(file);
        for (int c = std::getc(file); c != EOF; c = std::getc(file)) bytes.push_back(char(c));
        std::fclose(file);
        dataStart = text.size();
        segments = trailer.segments;
    }

    std::string bytes;
    // Offset of the first byte after 0x1A. The frameOffset of a segment counts from here, not from
    // the start of the archive.
    std::size_t dataStart = 0;
    std::vector<SegmentRecord> segments;

private:
    ModelContext model;
};

ArchiveSurvey survey(const std::string& bytes) {
    FILE* file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fflush(file);
    std::rewind(file);
    LineReader lines;
    lines.readLine(file);  // the header
    ArchiveSurvey result = surveySegmentedArchive(file, lines, 0);
    std::fclose(file);
    return result;
}

TEST(SegmentedSurvey, AWholeArchivePasses) {
    const SegmentedArchive archive;
    const ArchiveSurvey s = survey(archive.bytes);
    EXPECT_EQ(s.failure, "");
    ASSERT_EQ(s.entries.size(), 3u);
    EXPECT_EQ(s.entries[0].size, static_cast<int64_t>(segmentBytes(0)) + 6);
    EXPECT_EQ(s.entries[2].name, "f2");
    EXPECT_EQ(s.segments, archive.segments);
    EXPECT_EQ(s.dataStart, static_cast<int64_t>(archive.dataStart));
}

TEST(SegmentedSurvey, DamageIsNamed) {
    const SegmentedArchive archive;
    const struct {
        const char* what;
        // Offset 21 must fall within f0's size, so it depends on the length of the header line.
        // Counting back from dataStart come 0x1A, LF and the CR of f2's line; that CR becomes 'g',
        // which still reads as a list line, so only the checksum tells.
        std::size_t at;  // the byte changed
        char to;
        const char* failure;
    } cases[] = {
        {"size", 21, 'x', "damaged: list line 2: the size is not a decimal number"},
        {"name", archive.dataStart - 3, 'g', "damaged: its list does not match its checksum"},
        {"trailer", archive.bytes.size() - 30, '\x55',
         "damaged: its trailer does not hold together"},
    };
    for (const auto& c : cases) {
        std::string bytes = archive.bytes;
        bytes[c.at] = c.to;
        EXPECT_EQ(survey(bytes).failure, c.failure) << c.what;
    }
    // Cut inside the list: no 0x1A.
    EXPECT_EQ(survey(archive.bytes.substr(0, archive.dataStart - 2)).failure, "incomplete");
}

TEST(SegmentedSurvey, ACutArchiveKeepsTheWholeSegmentsBeforeTheCut) {
    const SegmentedArchive archive;
    // The archive offset just past the second segment's coded bytes. A cut exactly here keeps two
    // segments, and one byte less keeps one.
    const uint64_t secondEnd = archive.dataStart + archive.segments[1].frameOffset +
                               segmentFrameBytes + archive.segments[1].codedLength;
    const struct {
        uint64_t length;
        std::size_t segments;
    } cases[] = {
        {archive.bytes.size() - 1, 3},  // only the trailer is cut
        {secondEnd + 20, 2},            // inside the third segment
        {secondEnd, 2},
        {secondEnd - 1, 1},
        {archive.dataStart + 10, 0},  // inside the first frame
    };
    for (const auto& c : cases) {
        const ArchiveSurvey s = survey(archive.bytes.substr(0, c.length));
        EXPECT_EQ(s.failure, "incomplete: its checksums are cut off") << c.length;
        EXPECT_TRUE(s.restoreUnchecked) << c.length;
        // Stops the test on a wrong count, since the loop below indexes by the expected one.
        ASSERT_EQ(s.segments.size(), c.segments) << c.length;
        // For the cuts up to secondEnd + 20 no trailer byte is left, so these records can come
        // only from the frames themselves.
        for (std::size_t i = 0; i < c.segments; ++i) {
            EXPECT_EQ(s.segments[i].codedLength, archive.segments[i].codedLength);
            EXPECT_EQ(s.segments[i].frameOffset, archive.segments[i].frameOffset);
        }
    }
}

TEST(SegmentedListing, ListsSizesModesTimesAndSegments) {
    const SegmentedArchive archive;
    test::ScratchDir dir;
    test::writeFile(dir / "s.lmx", archive.bytes);
    setenv("TZ", "UTC", 1);  // --list shows local time
    const test::RunResult r = test::runLumox({"--list", "s.lmx"}, dir.path());
    EXPECT_EQ(r.status, 0);
    // Each line: mode, time, the size in 10 columns, the name.
    const auto line = [](uint64_t size, const char* name) {
        char text[96];
        std::snprintf(text, sizeof text, "-rw-r-----  2009-02-13 23:31:30 %10llu  %s\n",
                      static_cast<unsigned long long>(size), name);
        return std::string(text);
    };
    const uint64_t full = segmentBytes(0);
    // The total is the sum of the listed sizes, (full + 6) + 99 + (full - 51) = 2 * full + 54,
    // three less than the filtered bytes.
    EXPECT_EQ(r.out, line(full + 6, "f0") + line(99, "f1") + line(full - 51, "f2") +
                         std::to_string(2 * full + 54) + " bytes in 3 files, archive " +
                         std::to_string(archive.bytes.size()) + " bytes, 3 segments\n");
    EXPECT_EQ(r.err, "");
    // Damage is named as when extracting.
    std::string damaged = archive.bytes;
    // Flipping a bit changes the byte whatever it held.
    damaged[damaged.size() - 30] ^= 1;
    test::writeFile(dir / "d.lmx", damaged);
    const test::RunResult d = test::runLumox({"--list", "d.lmx"}, dir.path());
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.err, "lumox: Archive d.lmx is damaged: its trailer does not hold together\n");
}

}  // namespace
}  // namespace lumox
