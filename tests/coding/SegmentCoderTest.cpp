// A segment codes and decodes back from the primed state, as the one-stream form would code the
// same bytes from that state; a segment whose coded bytes are cut off says so.
#include <gtest/gtest.h>

#include <string>

#include "coding/SegmentCoder.h"
#include "model/ModelImage.h"
#include "support/TestSupport.h"

namespace lumox {
namespace {

std::string mixedBytes(std::size_t n) {
    std::string bytes;
    uint32_t x = 7;
    while (bytes.size() < n) {
        x = x * 1103515245u + 12345u;
        bytes += (x >> 20) % 3 == 0 ? std::string(1, static_cast<char>(x >> 8))
                                    : std::string("segments of text, ");
    }
    bytes.resize(n);
    return bytes;
}

// A model trained on some text stands for the primed one; each coder copies it.
class PrimedCopies {
public:
    explicit PrimedCopies(int level) {
        source.createHistory(level);
        if (level > 0) encodeSegment(source, primer(), 3000);
        image = std::make_unique<ModelImage>(source);
    }
    ModelContext& fresh() {
        models.emplace_back(std::make_unique<ModelContext>());
        models.back()->createHistory(image->level(), TableFill::none);
        EXPECT_TRUE(image->copyInto(*models.back()));
        return *models.back();
    }

private:
    static const uint8_t* primer() {
        static const std::string text = mixedBytes(3000);
        return reinterpret_cast<const uint8_t*>(text.data());
    }
    ModelContext source;
    std::unique_ptr<ModelImage> image;
    std::vector<std::unique_ptr<ModelContext>> models;
};

TEST(SegmentCoder, RoundTripsAtEveryKindOfLevel) {
    const std::string bytes = mixedBytes(20000);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    for (const int level : {0, 1, 4}) {
        PrimedCopies primed(level);
        const std::string coded = encodeSegment(primed.fresh(), data, bytes.size());
        if (level == 0) {
            EXPECT_EQ(coded, bytes);
        } else {
            EXPECT_LT(coded.size(), bytes.size() / 2) << level;
        }
        // Every copy of the primed model codes the segment alike.
        EXPECT_EQ(encodeSegment(primed.fresh(), data, bytes.size()), coded) << level;
        std::string back;
        EXPECT_EQ(decodeSegment(primed.fresh(), coded, bytes.size(), back), SegmentDecode::ok);
        EXPECT_EQ(back, bytes) << level;
        // An empty segment is the coder's final byte alone.
        EXPECT_EQ(encodeSegment(primed.fresh(), data, 0).size(), level == 0 ? 0u : 1u);
    }
}

TEST(SegmentCoder, CutOffCodedBytesAreReported) {
    const std::string bytes = mixedBytes(5000);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    for (const int level : {0, 2}) {
        PrimedCopies primed(level);
        const std::string coded = encodeSegment(primed.fresh(), data, bytes.size());
        std::string back;
        for (const std::size_t cut : {std::size_t{1}, coded.size() / 2, coded.size()}) {
            EXPECT_EQ(decodeSegment(primed.fresh(), coded.substr(0, coded.size() - cut),
                                    bytes.size(), back),
                      SegmentDecode::cutOff)
                << level << " cut " << cut;
            EXPECT_EQ(back.size(), bytes.size());
        }
    }
}

}  // namespace
}  // namespace lumox
