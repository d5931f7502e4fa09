// A text whose transformed form passes 2^31 bytes: 1.1 GB on disk, twice that in a temporary file,
// half a minute (the long label).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/TestSupport.h"

namespace lumox::test {
namespace {

constexpr std::size_t chunkBytes = 1 << 20;
// 550,000,000 times "a.": the shipped dictionary's transform writes about 2.2 GB for it.
constexpr std::size_t fileBytes = 1100000000;

std::string chunkOf(std::size_t bytes) {
    std::string chunk;
    while (chunk.size() < bytes) chunk += "a.";
    return chunk.substr(0, bytes);
}

void writeHugeText(const std::string& path) {
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    const std::string chunk = chunkOf(chunkBytes);
    for (std::size_t done = 0; done < fileBytes; done += chunk.size()) {
        const std::size_t n = std::min(chunk.size(), fileBytes - done);
        ASSERT_EQ(std::fwrite(chunk.data(), 1, n, out), n);
    }
    ASSERT_EQ(std::fclose(out), 0);
}

bool holdsHugeText(const std::string& path) {
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return false;
    const std::string chunk = chunkOf(chunkBytes);
    std::string got(chunkBytes, '\0');
    std::size_t done = 0;
    bool same = true;
    while (same) {
        const std::size_t n = std::fread(got.data(), 1, chunkBytes, in);
        if (n == 0) break;
        same = got.compare(0, n, chunk, 0, n) == 0;
        done += n;
    }
    std::fclose(in);
    return same && done == fileBytes;
}

TEST(HugeTextLong, AFormPastTwoGigabytesKeepsTheFilePlain) {
    // Its size once wrapped in 32 bits to a negative number that the keep-or-store rule took
    // for a small one: the file was coded as no bytes at all, in a 92-byte archive, exit 0.
    ScratchDir dir;
    writeHugeText(dir / "ad");
    const RunResult created = runLumox({"-0", "ad.lmx", "ad"}, dir.path());
    ASSERT_EQ(created.status, 0) << created.err;
    EXPECT_EQ(created.out.rfind("1100000000\tad:  -> 1100000001   \n", 0), 0u) << created.out;
    std::filesystem::remove(dir / "ad");
    std::filesystem::create_directory(dir / "out");
    const RunResult extracted = runLumox({"../ad.lmx"}, dir / "out");
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_TRUE(holdsHugeText(dir / "out/ad"));
}

}  // namespace
}  // namespace lumox::test
