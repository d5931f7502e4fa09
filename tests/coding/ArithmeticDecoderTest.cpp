// The arithmetic encoder and decoder: the first split, the flush, reads past the end and round
// trips of any bits at any probabilities.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "coding/ArithmeticDecoder.h"
#include "coding/ArithmeticEncoder.h"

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

TEST(ArithmeticCoding, FirstBitAtEvenOddsSplitsTheRangeInHalf) {
    for (int bit : {0, 1}) {
        TempFile out;
        FileSink sink(out.file);
        ArithmeticEncoder encoder(sink);
        encoder.encode(bit, 2048);
        EXPECT_EQ(encoder.lowBound(), bit ? 0u : 0x80000000u);
        EXPECT_EQ(encoder.highBound(), bit ? 0x7FFFFFFFu : 0xFFFFFFFFu);
        EXPECT_EQ(out.size(), 0);
    }
}

TEST(ArithmeticCoding, EmptyStreamFlushesOneZeroByte) {
    TempFile out;
    FileSink sink(out.file);
    ArithmeticEncoder encoder(sink);
    encoder.flush();
    ASSERT_EQ(out.size(), 1);
    std::rewind(out.file);
    EXPECT_EQ(std::getc(out.file), 0);
}

TEST(ArithmeticCoding, ShortStreamReadsAsPaddedWith255AndCountsThePadding) {
    TempFile in;
    std::fputc(0x12, in.file);
    std::fputc(0x34, in.file);
    std::rewind(in.file);
    ArithmeticDecoder decoder(in.file);
    EXPECT_EQ(decoder.windowValue(), 0x1234FFFFu);
    EXPECT_EQ(decoder.bytesPastEnd(), 2);
}

// Any bits with any probabilities decode back, the interval never empties, and the decoder
// needs the encoder's bytes and at most 3 read past their end.
TEST(ArithmeticCoding, RandomBitsWithRandomProbabilitiesRoundTrip) {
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
            FileSink sink(stream.file);
            ArithmeticEncoder encoder(sink);
            for (int i = 0; i < count; ++i) {
                encoder.encode(bits[i], probabilities[i]);
                ASSERT_LT(encoder.lowBound(), encoder.highBound()) << "seed " << seed;
            }
            encoder.flush();
        }
        std::rewind(stream.file);
        ArithmeticDecoder decoder(stream.file);
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(decoder.decode(probabilities[i]), bits[i]) << "seed " << seed << " bit " << i;
        }
        EXPECT_LE(decoder.bytesPastEnd(), 3) << "seed " << seed;
    }
}

}  // namespace
}  // namespace lumox
