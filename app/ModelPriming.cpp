// Model priming.
#include "app/ModelPriming.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "app/Fatal.h"
#include "app/RunDriver.h"
#include "coding/ArithmeticCoder.h"

namespace lumox {

void primeModel(RunContext& run) {
    // Both opens are made before either result is looked at.
    FILE* dictionary = std::fopen((std::string("./") + primingDictionaryName).c_str(), "rb");
    const int dictionaryError = errno;
    FILE* output = std::fopen((std::string("./") + primingOutputName).c_str(), "wb");
    const int outputError = errno;

    // lumox must also run from a directory without a dictionary of its own.
    if (dictionary == nullptr && !run.programDirectory.empty())
        dictionary = std::fopen((run.programDirectory + primingDictionaryName).c_str(), "rb");
    if (dictionary == nullptr) {
        fatalSystemError(primingDictionaryName, dictionaryError);
    }
    // The output is never read: a read-only directory need not stop the run.
    if (output == nullptr) output = std::tmpfile();
    if (output == nullptr) {
        std::fclose(dictionary);
        fatalSystemError(primingOutputName, outputError);
    }
    std::setvbuf(dictionary, nullptr, _IOFBF, streamBufferBytes);
    std::setvbuf(output, nullptr, _IOFBF, streamBufferBytes);

    ArithmeticCoder primer(run.model, CoderMode::compress, output);
    primer.compressByte(0);
    for (int i = 0; i < primingLength; ++i) primer.compressByte(getc_unlocked(dictionary) & 255);
    primer.flush();
    std::fclose(dictionary);
    std::fclose(output);
}

}  // namespace lumox
