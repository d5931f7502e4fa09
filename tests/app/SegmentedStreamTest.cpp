// Filtered bytes through the segmented sink and back through the segmented source: the same
// archive bytes for any number of threads, files read in order across segments, and a damaged
// segment that costs only the files it holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/archive/SegmentedSink.h"
#include "app/archive/SegmentedSource.h"
#include "support/TestSupport.h"

namespace lumox {
namespace {

constexpr uint64_t testSegment = 1 << 16;

std::string mixedBytes(std::size_t n) {
    std::string bytes;
    uint32_t x = 11;
    while (bytes.size() < n) {
        x = x * 1103515245u + 12345u;
        bytes += (x >> 20) % 4 == 0 ? std::string(1, static_cast<char>(x >> 8))
                                    : std::string("segments coded apart, ");
    }
    bytes.resize(n);
    return bytes;
}

class Primed {
public:
    explicit Primed(int level) {
        model.createHistory(level);
        image = std::make_unique<ModelImage>(model);
    }
    const ModelImage& primed() const { return *image; }

private:
    ModelContext model;
    std::unique_ptr<ModelImage> image;
};

struct Written {
    std::string data;  // the frames and coded bytes
    std::vector<SegmentRecord> index;
};

Written writeSegments(const ModelImage& image, int threads, const std::string& filtered) {
    FILE* file = std::tmpfile();
    Written out;
    {
        SegmentedSink sink(file, image, threads, testSegment);
        for (const unsigned char c : filtered) sink.put(c);
        sink.flush();
        EXPECT_EQ(sink.filteredBytes(), filtered.size());
        out.index = sink.segments();
    }
    std::fflush(file);
    std::rewind(file);
    for (int c = std::getc(file); c != EOF; c = std::getc(file)) out.data.push_back(char(c));
    std::fclose(file);
    return out;
}

// Reads the ranges back from an archive of `data` after 11 bytes of text part; an empty string
// for a file that did not come back intact.
std::vector<std::string> readRanges(const ModelImage& image, int threads, const Written& written,
                                    const std::vector<std::pair<uint64_t, uint64_t>>& ranges) {
    FILE* file = std::tmpfile();
    const std::string bytes = std::string(10, 't') + "\x1a" + written.data;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fflush(file);
    std::vector<std::string> out;
    {
        SegmentedSource source(fileno(file), 11, written.index, image, threads, true);
        for (const auto& [start, end] : ranges) {
            source.startFile(start, end);
            std::string got;
            for (uint64_t i = start; i < end; ++i) got.push_back(static_cast<char>(source.get()));
            EXPECT_EQ(source.bytesPastEnd(), 0);
            out.push_back(source.fileIntact() ? got : std::string());
        }
        // Past the last file's end: filler, counted.
        EXPECT_EQ(source.get(), 255);
        EXPECT_EQ(source.bytesPastEnd(), 1);
    }
    std::fclose(file);
    return out;
}

// Five files: inside the first segment, across two boundaries, one byte, the rest.
const std::vector<std::pair<uint64_t, uint64_t>> fileRanges = {
    {0, 1000}, {1000, 150000}, {150000, 150001}, {150001, 200000}, {200000, 300000}};

std::string slice(const std::string& s, std::pair<uint64_t, uint64_t> range) {
    return s.substr(range.first, range.second - range.first);
}

TEST(SegmentedStream, SameArchiveForAnyThreadsAndFilesReadBackAcrossSegments) {
    const std::string filtered = mixedBytes(300000);
    for (const int level : {0, 1}) {
        Primed primed(level);
        const Written one = writeSegments(primed.primed(), 1, filtered);
        ASSERT_EQ(one.index.size(), 5u);  // 300000 bytes in segments of 65536
        EXPECT_EQ(one.index.back().filteredLength, 300000 - 4 * testSegment);
        EXPECT_EQ(one.index.back().frameOffset + segmentFrameBytes + one.index.back().codedLength,
                  one.data.size());
        const Written three = writeSegments(primed.primed(), 3, filtered);
        EXPECT_EQ(three.data, one.data) << level;
        EXPECT_EQ(three.index, one.index) << level;
        for (const int threads : {1, 4}) {
            const std::vector<std::string> files =
                readRanges(primed.primed(), threads, one, fileRanges);
            for (std::size_t i = 0; i < fileRanges.size(); ++i)
                EXPECT_EQ(files[i], slice(filtered, fileRanges[i])) << level << " file " << i;
        }
        // Files passed over are skipped, not read.
        const std::vector<std::string> some =
            readRanges(primed.primed(), 2, one, {fileRanges[0], fileRanges[4]});
        EXPECT_EQ(some[1], slice(filtered, fileRanges[4]));
    }
}

TEST(SegmentedStream, ADamagedSegmentCostsOnlyItsFiles) {
    const std::string filtered = mixedBytes(300000);
    Primed primed(1);
    const Written whole = writeSegments(primed.primed(), 2, filtered);
    // A byte of the third segment (filtered 131072..196607), then its frame.
    for (const uint64_t at :
         {whole.index[2].frameOffset + segmentFrameBytes + 100, whole.index[2].frameOffset + 3}) {
        Written damaged = whole;
        damaged.data[at] = static_cast<char>(damaged.data[at] ^ 0x40);
        const std::vector<std::string> files = readRanges(primed.primed(), 3, damaged, fileRanges);
        EXPECT_EQ(files[0], slice(filtered, fileRanges[0]));
        EXPECT_EQ(files[1], "");  // runs into the third segment
        EXPECT_EQ(files[2], "");
        EXPECT_EQ(files[3], "");
        EXPECT_EQ(files[4], slice(filtered, fileRanges[4]));  // after it: whole
    }
}

}  // namespace
}  // namespace lumox
