// Model priming.
#include "app/cache/ModelPriming.h"

#include <optional>

#include "app/cli/Console.h"
#include "app/cli/DisplayName.h"
#include "app/cli/Fatal.h"
#include "coding/CodedStream.h"
#include "model/LevelTable.h"

namespace lumox {

namespace {

// Where the priming coder's bytes go: nothing reads them, only what coding does to the model
// matters.
class DiscardingSink final : public ByteSink {
public:
    void put(int) override {}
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

void primeModel(ModelContext& model, const PrimingDictionary& dictionary) {
    DiscardingSink discarded;
    // The bytes go as the archive's sink of the level takes them: at level 0 as they are, which
    // teaches the model nothing.
    std::optional<CodedSink> coded;
    ByteSink& primer = storesPlainly(model.level)
                           ? static_cast<ByteSink&>(discarded)
                           : static_cast<ByteSink&>(coded.emplace(model, discarded));
    primer.put(0);
    for (const unsigned char c : dictionary.bytes) primer.put(c);
    primer.flush();
}

}  // namespace lumox
