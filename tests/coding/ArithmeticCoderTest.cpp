// The arithmetic coder: range arithmetic at the limits, the flush, and round trips.
#include "coding/ArithmeticCoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace lumox {
namespace {

struct TempFile {
    TempFile() : file(std::tmpfile()) {}
    ~TempFile() { std::fclose(file); }
    long size() {
        std::fflush(file);
        const long here = std::ftell(file);
        std::fseek(file, 0, SEEK_END);
        const long end = std::ftell(file);
        std::fseek(file, here, SEEK_SET);
        return end;
    }
    FILE* file;
};

// A model whose level makes the coder code bits; the probabilities are set by hand.
struct CoderFixture {
    explicit CoderFixture(int level = 1) { model.createHistory(level); }
    ModelContext model;
};

TEST(ArithmeticCoder, FirstBitSplitsTheRangeInHalf) {
    for (int bit : {0, 1}) {
        CoderFixture f;
        TempFile out;
        ArithmeticCoder coder(f.model, CoderMode::compress, out.file);
        ASSERT_EQ(coder.bitPredictor().probability, 2048);
        coder.codeBit(bit);
        EXPECT_EQ(coder.lowBound(), bit ? 0u : 0x80000000u);
        EXPECT_EQ(coder.highBound(), bit ? 0x7FFFFFFFu : 0xFFFFFFFFu);
        EXPECT_EQ(out.size(), 0);
        EXPECT_EQ(f.model.state.lastBit, bit);
    }
}

TEST(ArithmeticCoder, ExtremeProbabilitiesNeverEmptyARange) {
    const struct {
        int probability;
        uint32_t mid;
    } cases[] = {{0, 0xFFFFF}, {4095, 0xFFEFFFFF}, {2047, 0x7FFFFFFF}};
    for (const auto& c : cases) {
        CoderFixture f;
        TempFile out;
        ArithmeticCoder coder(f.model, CoderMode::compress, out.file);
        coder.bitPredictor().probability = c.probability;
        coder.codeBit(1);
        // high = mid, then shifted while the top bytes agree.
        uint32_t high = c.mid, low = 0;
        while (((low ^ high) & 0xFF000000u) == 0) {
            low <<= 8;
            high = (high << 8) + 255;
        }
        EXPECT_EQ(coder.highBound(), high) << c.probability;
    }
}

TEST(ArithmeticCoder, EmptyStreamFlushesOneZeroByte) {
    CoderFixture f;
    TempFile out;
    ArithmeticCoder coder(f.model, CoderMode::compress, out.file);
    coder.flush();
    ASSERT_EQ(out.size(), 1);
    std::rewind(out.file);
    EXPECT_EQ(std::getc(out.file), 0);
}

TEST(ArithmeticCoder, ShortStreamReadsAsPaddedWith255) {
    CoderFixture f;
    TempFile in;
    std::fputc(0x12, in.file);
    std::fputc(0x34, in.file);
    std::rewind(in.file);
    ArithmeticCoder coder(f.model, CoderMode::decompress, in.file);
    EXPECT_EQ(coder.windowValue(), 0x1234FFFFu);
}

TEST(ArithmeticCoder, LevelZeroPassesBytesThrough) {
    CoderFixture f(0);
    TempFile out;
    ArithmeticCoder coder(f.model, CoderMode::compress, out.file);
    for (int c : {0, 77, 255}) coder.compressByte(c);
    coder.flush();
    ASSERT_EQ(out.size(), 3);
    std::rewind(out.file);
    ArithmeticCoder decoder(f.model, CoderMode::decompress, out.file);
    EXPECT_EQ(decoder.decompressByte(), 0);
    EXPECT_EQ(decoder.decompressByte(), 77);
    EXPECT_EQ(decoder.decompressByte(), 255);
    EXPECT_EQ(decoder.decompressByte(), -1);
    EXPECT_EQ(f.model.tables, nullptr);  // the model was never asked
}

// Any bits with any probabilities decode back, and the decoder reads the encoder's bytes and
// at most 3 more (the flush leaves the rest of the window to the 255s read past the end).
TEST(ArithmeticCoder, RandomBitsWithRandomProbabilitiesRoundTrip) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        uint32_t x = seed * 2654435761u;
        auto next = [&x] {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            return x;
        };
        const int count = 2000 + static_cast<int>(next() % 3000);
        std::vector<int> bits(count), probabilities(count);
        for (int i = 0; i < count; ++i) {
            // Mostly skewed probabilities, some at the very ends, bits drawn from them.
            const uint32_t r = next();
            probabilities[i] = (r & 7) == 0 ? (r >> 3 & 1) * 4095 : static_cast<int>(r >> 20);
            bits[i] = static_cast<int>((next() >> 20) < static_cast<uint32_t>(probabilities[i]));
            if ((r & 63) == 1) bits[i] ^= 1;  // now and then the unlikely bit
        }
        TempFile stream;
        {
            CoderFixture f;
            ArithmeticCoder coder(f.model, CoderMode::compress, stream.file);
            for (int i = 0; i < count; ++i) {
                coder.bitPredictor().probability = probabilities[i];
                coder.codeBit(bits[i]);
            }
            coder.flush();
        }
        const long written = stream.size();
        // Three bytes of 255 after the end stand for what reads past the end would give; a
        // fourth, different byte would show a decoder that reads too far.
        for (int c : {255, 255, 255, 0}) std::fputc(c, stream.file);
        std::rewind(stream.file);
        CoderFixture f;
        ArithmeticCoder decoder(f.model, CoderMode::decompress, stream.file);
        for (int i = 0; i < count; ++i) {
            decoder.bitPredictor().probability = probabilities[i];
            ASSERT_EQ(decoder.codeBit(0), bits[i]) << "seed " << seed << " bit " << i;
        }
        EXPECT_LE(std::ftell(stream.file), written + 3) << "seed " << seed;
    }
}

}  // namespace
}  // namespace lumox
