// The checks before decoding: where the coded data end, what the checksums say, and what a cut
// or a damaged list leaves, from hand-made archives.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/archive/ArchiveFormat.h"
#include "app/archive/ArchiveSurvey.h"
#include "app/archive/ArchiveTrailer.h"
#include "coding/ContentDigest.h"

namespace lumox {
namespace {

const std::string mark = std::string(checksumMarkLine) + "\r\n";

// A level-0 archive of two plain files: its text part (with the checksum mark or without),
// its data, and the trailer.
struct StoredArchive {
    std::string text;
    std::string data;
    std::string trailer;
};

StoredArchive storedArchive(bool marked) {
    StoredArchive a;
    a.text = "lumox -0\r\n3\tone\r\n2\ttwo\r\n" + (marked ? mark : "") + "\x1a";
    a.data = std::string("\0abc\0de", 7);
    ArchiveTrailer trailer;
    trailer.files.resize(2);
    trailer.files[0].digest = ContentDigest::of("abc", 3);
    trailer.files[1].digest = ContentDigest::of("de", 2);
    trailer.listDigest = ContentDigest::of(a.text.data(), a.text.size());
    a.trailer = encodeTrailer(trailer);
    return a;
}

ArchiveSurvey survey(const std::string& bytes, int32_t level) {
    FILE* file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    LineReader lines;
    lines.readLine(file);  // the header
    const ArchiveSurvey result = surveyArchive(file, lines, level);
    std::fclose(file);
    return result;
}

TEST(ArchiveSurvey, TheChecksumMarkTellsACutArchiveFromOneWithoutChecksums) {
    const StoredArchive old = storedArchive(false);
    const StoredArchive marked = storedArchive(true);
    const std::string whole = marked.text + marked.data + marked.trailer;
    const int64_t dataEnd = static_cast<int64_t>(marked.text.size() + marked.data.size());
    const std::string cutOff = "incomplete: its checksums are cut off";
    const struct {
        const char* label;
        std::string bytes;
        int32_t level;
        std::string failure;
        TrailerState trailer;
        bool restoreUnchecked;
        bool dataEndKnown;
        int64_t dataEnd;  // -1: the file's end
    } cases[] = {
        {"whole", whole, 0, "", TrailerState::valid, false, true, dataEnd},
        {"written without checksums", old.text + old.data, 0, "", TrailerState::absent, false, true,
         -1},
        // The mark without a trailer: cut off at or before the trailer's start. Stored data are
        // walked, so whether they are whole is known; coded ones end who knows where.
        {"cut where the trailer begins", marked.text + marked.data, 0, cutOff, TrailerState::absent,
         true, true, -1},
        {"cut inside the data", marked.text + marked.data.substr(0, 5), 0, cutOff,
         TrailerState::absent, true, false, -1},
        {"coded, cut where the trailer begins", marked.text + marked.data, 1, cutOff,
         TrailerState::absent, true, false, -1},
        {"cut inside the trailer", whole.substr(0, whole.size() - 9), 0, cutOff,
         TrailerState::cutOff, true, true, dataEnd},
        {"the mark taken away", old.text + old.data + marked.trailer, 0,
         "damaged: its list does not match its checksum", TrailerState::valid, false, true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const ArchiveSurvey s = survey(c.bytes, c.level);
        EXPECT_EQ(s.failure, c.failure);
        EXPECT_EQ(s.trailer.state, c.trailer);
        EXPECT_EQ(s.restoreUnchecked, c.restoreUnchecked);
        EXPECT_EQ(s.dataEndKnown, c.dataEndKnown);
        // Where the data end matters to a reader that goes on.
        if (s.failure.empty() || s.restoreUnchecked) {
            EXPECT_EQ(s.dataEnd, c.dataEnd < 0 ? static_cast<int64_t>(c.bytes.size()) : c.dataEnd);
        }
        // The mark is no member.
        ASSERT_EQ(s.fileCount(), 2u);
        EXPECT_EQ(s.entries[1].name, "two");
        EXPECT_EQ(s.listedBytes, 5);
    }
}

TEST(ArchiveSurvey, AListThatNoWriterMakesIsDamageBeforeAnythingIsDecoded) {
    const StoredArchive a = storedArchive(true);
    const struct {
        std::string text;
        std::string failure;
    } cases[] = {
        {"lumox -0\r\n3\tone\r\n" + mark + "2\ttwo\r\n\x1a",
         "damaged: list line 4: it follows the checksum mark"},
        {std::string("lumox -0\r\n3\to\0e\r\n", 17) + mark + "\x1a",
         "damaged: list line 2: the name holds the byte 0"},
        {"lumox -0\r\n3\tone\r\n2\ttwo", "incomplete"},
    };
    for (const auto& c : cases) {
        const ArchiveSurvey s = survey(c.text + a.data, 0);
        EXPECT_EQ(s.failure, c.failure) << c.text;
    }
}

}  // namespace
}  // namespace lumox
