// A file's way through the pipeline at level 0: verified compression, extraction of the copied
// code stream, and files that cannot be restored, after which the next file is still found.
#include <gtest/gtest.h>

#include <cstdio>

#include "coding/FileDecoder.h"
#include "coding/FileEncoder.h"
#include "coding/FilePlan.h"
#include "coding/RunContext.h"
#include "support/TestSupport.h"
#include "text/WrtFormat.h"

namespace lumox::test {
namespace {

std::string contentOf(FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string bytes;
    for (int c = std::getc(file); c != EOF; c = std::getc(file))
        bytes.push_back(static_cast<char>(c));
    return bytes;
}

FILE* streamOf(const std::string& bytes) {
    FILE* file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    return file;
}

// One run of the pipeline with the fixture dictionary beside a scratch "program".
struct Pipeline {
    Pipeline() {
        run.model.createHistory(0);
        run.text.dictionaryDirectory = dir.path() + "/";
        installFixtureDictionary(dir.path());
    }

    // The archive data of the files (FileType byte and data each), as the encoder codes them.
    std::string compress(const std::vector<std::string>& files) {
        FILE* archive = std::tmpfile();
        FileSink sink(archive);
        FileEncoder encoder(run.text, run.model.level, nullptr);
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string path = dir / ("file" + std::to_string(i));
            writeFile(path, files[i]);
            FILE* in = std::fopen(path.c_str(), "rb");
            const FilePlan plan = examineFile(run.text, path.c_str());
            EXPECT_TRUE(
                encoder.encode(plan, in, static_cast<int32_t>(files[i].size()), sink).has_value());
            std::fclose(in);
        }
        std::string data = contentOf(archive);
        std::fclose(archive);
        return data;
    }

    struct Extracted {
        std::string bytes;
        DecodeStatus status;
        std::string note;
    };
    // Decodes the files of `data` with the given listed sizes, stopping after a damaged one.
    std::vector<Extracted> extract(const std::string& data, const std::vector<int32_t>& sizes) {
        FILE* archive = streamOf(data);
        FileSource source(archive);
        std::vector<Extracted> out;
        FileDecoder decoder(run.text, nullptr);
        for (int32_t size : sizes) {
            decoder.start(source, size);
            Extracted e;
            for (int32_t i = 0; i < size; ++i) e.bytes.push_back(static_cast<char>(decoder.next()));
            e.status = decoder.status();
            if (e.status != DecodeStatus::ok) e.note = decoder.failureNote();
            out.push_back(e);
            if (e.status == DecodeStatus::damaged) break;
        }
        std::fclose(archive);
        return out;
    }

    ScratchDir dir;
    RunContext run;
};

const std::string prose =
    "The cat of the house, and the DOG: they were in it to a man.\nThe end.\n";

TEST(FileDecoder, TextIsStoredTransformedAndExtracted) {
    Pipeline p;
    std::string text;
    for (int i = 0; i < 50; ++i) text += prose;
    const std::string binary = randomBytes(3000, 9);
    const std::string data = p.compress({text, binary, "", "MZ\x90"});
    ASSERT_EQ(data[0], fileTypeText);
    // The stored stream is shorter than the text, and begins with its own length.
    const uint32_t n = (uint8_t(data[1]) << 24) | (uint8_t(data[2]) << 16) |
                       (uint8_t(data[3]) << 8) | uint8_t(data[4]);
    EXPECT_LT(n, text.size());
    const auto out = p.extract(data, {static_cast<int32_t>(text.size()), 3000, 0, 3});
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].bytes, text);
    EXPECT_EQ(out[1].bytes, binary);
    EXPECT_EQ(out[3].bytes, "MZ\x90");
    for (const auto& e : out) EXPECT_EQ(e.status, DecodeStatus::ok) << e.note;
}

// The archive of two text files whose first stream is altered by `damage`.
struct DamageCase {
    const char* name;
    void (*damage)(std::string& data);
    DecodeStatus status;
    bool nextFileFound;
};

void putLength(std::string& data, uint32_t n) {
    for (int i = 0; i < 4; ++i) data[1 + i] = static_cast<char>((n >> (24 - 8 * i)) & 255);
}

TEST(FileDecoder, DamagedStreamsAreReportedAndTheNextFileIsFound) {
    std::string text;
    for (int i = 0; i < 20; ++i) text += prose;
    const DamageCase cases[] = {
        {"word code naming no word", [](std::string& data) { data[14] = static_cast<char>(0xFF); },
         DecodeStatus::failed, true},
        {"dictionary suffix of a missing file", [](std::string& data) { data[9 + 1] = '9'; },
         DecodeStatus::failed, true},
        {"option bits no writer sets",
         [](std::string& data) { data[5] = static_cast<char>(data[5] | 0x80); },
         DecodeStatus::failed, true},
        {"length below the header", [](std::string& data) { putLength(data, 12); },
         DecodeStatus::damaged, false},
        {"length beyond any encoding of the size",
         [](std::string& data) { putLength(data, 0xFFFFFFF0u); }, DecodeStatus::damaged, false},
        {"header longer than the length",
         [](std::string& data) {
             putLength(data, 20);
             data[1 + 7] = static_cast<char>(200);  // a short suffix of 200 bytes
         },
         DecodeStatus::damaged, false},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pipeline p;
        std::string data = p.compress({text, text});
        ASSERT_EQ(data[0], fileTypeText);
        c.damage(data);
        const int32_t size = static_cast<int32_t>(text.size());
        const auto out = p.extract(data, {size, size});
        ASSERT_GE(out.size(), 1u);
        EXPECT_EQ(out[0].status, c.status);
        EXPECT_NE(out[0].note, "");
        EXPECT_EQ(out[0].note.find('\n'), out[0].note.size() - 1);
        if (c.nextFileFound) {
            // A corrupt stream raises the run's corruption flag, which ends the next stream
            // early; without it the next file decodes exactly.
            ASSERT_EQ(out.size(), 2u);
            if (!p.run.text.streamCorrupt) {
                EXPECT_EQ(out[1].bytes, text);
                EXPECT_EQ(out[1].status, DecodeStatus::ok);
            } else {
                EXPECT_EQ(out[1].status, DecodeStatus::failed);
            }
        } else {
            EXPECT_EQ(out.size(), 1u);
        }
    }
}

TEST(FileDecoder, DataEndingBeforeTheListedSizeIsAFailure) {
    Pipeline p;
    const std::string data = p.compress({prose, prose});
    const int32_t size = static_cast<int32_t>(prose.size());
    const auto out = p.extract(data, {size + 5, size});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].status, DecodeStatus::failed);
    EXPECT_EQ(out[0].note, "not restored: its data end before the listed size\n");
    EXPECT_EQ(out[1].bytes, prose);
    EXPECT_EQ(out[1].status, DecodeStatus::ok);
}

// FileType 3 (text that is not text only) is never written by this compressor, but an archive
// that has it holds the same stream as FileType 4 and extracts alike.
TEST(FileDecoder, FileTypeThreeIsReadAsAStream) {
    Pipeline p;
    std::string text;
    for (int i = 0; i < 20; ++i) text += prose;
    std::string data = p.compress({text, "after"});
    ASSERT_EQ(data[0], fileTypeText);
    data[0] = static_cast<char>(fileTypeBinaryText);
    const auto out = p.extract(data, {static_cast<int32_t>(text.size()), 5});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].bytes, text);
    EXPECT_EQ(out[0].status, DecodeStatus::ok) << out[0].note;
    EXPECT_EQ(out[1].bytes, "after");
}

TEST(FileDecoder, EveryTypeButTheTextTypesIsReadAsPlainBytes) {
    for (const int type : {int{fileTypePlain}, int{fileTypeExecutable}, 1, 5, 255}) {
        Pipeline p;
        const std::string data = std::string(1, static_cast<char>(type)) + "xy";
        const auto out = p.extract(data, {2});
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].bytes, "xy") << type;
        EXPECT_EQ(out[0].status, DecodeStatus::ok) << type;
    }
}

TEST(FileDecoder, StreamLengthBound) {
    // The bound must hold every stream the encoder can write: one-letter capital words between
    // full stops cost 3.5 bytes a character with 3-byte codes.
    EXPECT_EQ(FileDecoder::maxStreamLength(0), 1024);
    EXPECT_GE(FileDecoder::maxStreamLength(1000), 3500 + 523);
    EXPECT_EQ(FileDecoder::maxStreamLength(-1), INT32_MAX);
    EXPECT_EQ(FileDecoder::maxStreamLength(INT32_MAX), INT32_MAX);
}

}  // namespace
}  // namespace lumox::test
