// The checksum trailer: its bytes, and finding it at the end of an archive, whole, cut or
// damaged.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/archive/ArchiveTrailer.h"

namespace lumox {
namespace {

// The second file holds edge values: a digest with every bit set, all the mode bits, a time of -1
// and a flag. A field that is narrowed or loses its sign in the coded bytes would not read back
// equal.
ArchiveTrailer sampleTrailer() {
    ArchiveTrailer trailer;
    trailer.files = {{0x0123456789ABCDEFull, 0644, 1700000000123456789, 0},
                     {0xFFFFFFFFFFFFFFFFull, 07777, -1, fileChangedWhileArchived}};
    trailer.listDigest = 0x1111222233334444ull;
    trailer.dictionaryDigest = 0x5555666677778888ull;
    return trailer;
}

TEST(ArchiveTrailer, BytesReadBackAndStartAsTheDecoderReadsPastTheEnd) {
    const ArchiveTrailer trailer = sampleTrailer();
    const std::string bytes = encodeTrailer(trailer);
    EXPECT_EQ(bytes.size(), trailerLength(2));
    // A decoder reading past the coded data gets 255 at the end of a file, so these three bytes
    // give it the same values when a trailer follows.
    EXPECT_EQ(bytes.substr(0, 3), "\xFF\xFF\xFF");
    ArchiveTrailer back;
    EXPECT_EQ(decodeTrailer(bytes, 2, back), TrailerState::valid);
    EXPECT_EQ(back, trailer);
    // back still holds two files from the decode above, so the empty list below shows that
    // decoding replaces old entries.
    EXPECT_EQ(decodeTrailer(encodeTrailer(ArchiveTrailer{}), 0, back), TrailerState::valid);
    EXPECT_TRUE(back.files.empty());
}

TEST(ArchiveTrailer, AnyChangedBitOrWrongCountIsDamage) {
    const std::string bytes = encodeTrailer(sampleTrailer());
    ArchiveTrailer back;
    // Flips each bit on its own, those of the leading 0xFF bytes and of the stored digests
    // included.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string damaged = bytes;
            damaged[i] = static_cast<char>(damaged[i] ^ (1 << bit));
            EXPECT_EQ(decodeTrailer(damaged, 2, back), TrailerState::damaged) << i << ":" << bit;
        }
    }
    // The length depends on the file count, 21 bytes for each, so a trailer for two files fits
    // neither one nor three.
    EXPECT_EQ(decodeTrailer(bytes, 1, back), TrailerState::damaged);
    EXPECT_EQ(decodeTrailer(bytes, 3, back), TrailerState::damaged);
    EXPECT_EQ(decodeTrailer(bytes.substr(1), 2, back), TrailerState::damaged);
}

// An archive file: 10 bytes of text part and the 0x1A, then `data`, then `tail`.
class ArchiveFile {
public:
    // With the 11 bytes of "coded data\xFE", dataEnd is 11 + 11 = 22. The stream is left at its
    // end, so the lookups must seek for themselves.
    ArchiveFile(const std::string& data, const std::string& tail) : file(std::tmpfile()) {
        const std::string bytes = std::string(10, 't') + "\x1a" + data + tail;
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fflush(file);
        size = static_cast<int64_t>(bytes.size());
        dataEnd = 11 + static_cast<int64_t>(data.size());
    }
    ~ArchiveFile() { std::fclose(file); }
    // Coded data do not tell where they end, so this lookup gets only their start, 11; the stored
    // one gets the exact end.
    TrailerLookup coded(std::size_t files) { return findCodedTrailer(file, size, 11, files); }
    TrailerLookup stored(std::size_t files) {
        return findStoredTrailer(file, size, dataEnd, files);
    }

    FILE* file;
    int64_t size = 0;
    int64_t dataEnd = 0;
};

TEST(ArchiveTrailer, FoundWholeCutOrAbsent) {
    const ArchiveTrailer trailer = sampleTrailer();
    const std::string bytes = encodeTrailer(trailer);
    // Coded data end with a byte below 0xFF, stored data with anything.
    const std::string data = "coded data\xFE";
    {
        ArchiveFile archive(data, bytes);
        for (const TrailerLookup& found : {archive.coded(2), archive.stored(2)}) {
            EXPECT_EQ(found.state, TrailerState::valid);
            EXPECT_EQ(found.start, archive.dataEnd);
            EXPECT_EQ(found.trailer, trailer);
        }
        EXPECT_EQ(archive.coded(3).state, TrailerState::damaged);  // the list has another count
    }
    // Starts at 1, as a cut of 0 is the plain archive below. A single 0xFF after the data already
    // counts as a cut trailer.
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
        ArchiveFile archive(data, bytes.substr(0, cut));
        EXPECT_EQ(archive.coded(2).state, TrailerState::cutOff) << cut;
        EXPECT_EQ(archive.stored(2).state, TrailerState::cutOff) << cut;
    }
    ArchiveFile plain(data, "");
    EXPECT_EQ(plain.coded(2).state, TrailerState::absent);
    EXPECT_EQ(plain.stored(2).state, TrailerState::absent);
    ArchiveFile junk(data, "junk after the data");
    EXPECT_EQ(junk.stored(2).state, TrailerState::damaged);
}

}  // namespace
}  // namespace lumox
