// The WRT decoder fuzz case: a fresh run context, the fixture dictionary beside the "program",
// and one file extracted through the filter from the fuzzed bytes.
#include "WrtDecoderFuzzCase.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "coding/FileDecoder.h"
#include "coding/FileType.h"
#include "coding/RunContext.h"

namespace lumox::fuzz {

namespace {

constexpr std::size_t maxInput = 65536;

// A directory holding the fixture dictionary under the name the streams ask for; made once per
// process (below TMPDIR, which tools/fuzz.sh points into a directory it removes) and removed at
// exit.
const std::string& dictionaryDirectory() {
    static const std::string directory = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/lumox-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        const std::string dir = pattern + "/";
        FILE* in = std::fopen(LUMOX_TEST_DATA "/fixture_dict.dic", "rb");
        FILE* out = std::fopen((dir + "temp_QNDR_dict1.dic").c_str(), "wb");
        if (in == nullptr || out == nullptr) std::abort();
        for (int c = std::getc(in); c != EOF; c = std::getc(in)) std::putc(c, out);
        std::fclose(in);
        std::fclose(out);
        static const std::string removal = dir;
        std::atexit([] {
            std::remove((removal + "temp_QNDR_dict1.dic").c_str());
            rmdir(removal.c_str());
        });
        return dir;
    }();
    return directory;
}

}  // namespace

void decodeWrtInput(const uint8_t* data, std::size_t size) {
    if (size < 2 || size > maxInput) return;
    const int32_t listedSize = (data[0] << 8) | data[1];
    FILE* archive = std::tmpfile();
    if (archive == nullptr) std::abort();
    // The stream follows its FileType byte, as in an archive.
    std::fputc(fileTypeText, archive);
    std::fwrite(data + 2, 1, size - 2, archive);
    std::rewind(archive);

    auto run = std::make_unique<RunContext>();
    run->model.createHistory(0);
    run->text.dictionaryDirectory = dictionaryDirectory();
    {
        FileSource source(archive);
        FileDecoder decoder(run->text, nullptr);
        decoder.start(source, listedSize);
        for (int32_t i = 0; i < listedSize; ++i) {
            const int c = decoder.next();
            if (c < -1 || c > 255) std::abort();
        }
        const DecodeStatus status = decoder.status();
        if (status != DecodeStatus::ok && decoder.failureNote()[0] == '\0') std::abort();
        // The copy never takes more than the stream's bound from the coder.
        if (std::ftell(archive) > 1 + 4 + FileDecoder::maxStreamLength(listedSize)) std::abort();
    }
    std::fclose(archive);
}

}  // namespace lumox::fuzz
