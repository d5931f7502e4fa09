// Model priming.
#include "app/cache/ModelPriming.h"

#include <cstdio>
#include <new>

#include "app/cli/Console.h"
#include "app/cli/DisplayName.h"
#include "app/cli/Fatal.h"
#include "coding/CodedStream.h"

namespace lumox {

namespace {

// A write-only stream that keeps nothing and counts what passes, for a coder whose output
// only matters for what coding it does to the model.
class CountingSink {
public:
    CountingSink() {
        const cookie_io_functions_t functions = {nullptr, &CountingSink::write, nullptr, nullptr};
        stream = fopencookie(this, "wb", functions);
        if (stream != nullptr) std::setvbuf(stream, buffer, _IOFBF, sizeof buffer);
    }
    ~CountingSink() {
        if (stream != nullptr) std::fclose(stream);
    }
    CountingSink(const CountingSink&) = delete;
    CountingSink& operator=(const CountingSink&) = delete;

    FILE* file() const { return stream; }
    long count() {
        std::fflush(stream);
        return bytes;
    }

private:
    static ssize_t write(void* cookie, const char*, size_t size) {
        static_cast<CountingSink*>(cookie)->bytes += static_cast<long>(size);
        return static_cast<ssize_t>(size);
    }

    FILE* stream = nullptr;
    long bytes = 0;
    char buffer[1 << 12];
};

}  // namespace

PrimingDictionary takePrimingDictionary(const std::string& programDirectory) {
    PrimingDictionary dictionary;
    int error = 0;
    switch (loadPrimingDictionary(programDirectory, dictionary, error)) {
        case PrimingLoad::loaded:
            break;
        case PrimingLoad::notFound:
            fatalSystemError(primingDictionaryName, error);
        case PrimingLoad::readFailed:
            fatalSystemError(dictionary.path, error);
    }
    if (!dictionary.programsOwn) {
        printError("lumox: primed with %s, not the program's own dictionary\n",
                   displayName(dictionary.path).c_str());
    }
    return dictionary;
}

long primeModel(RunContext& run, const PrimingDictionary& dictionary) {
    CountingSink sink;
    if (sink.file() == nullptr) throw std::bad_alloc();
    const std::unique_ptr<ByteSink> primer = makeArchiveSink(run.model, sink.file());
    primer->put(0);
    for (const unsigned char c : dictionary.bytes) primer->put(c);
    primer->flush();
    return sink.count();
}

}  // namespace lumox
