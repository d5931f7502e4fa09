// The benchmark corpus is optional input: the directory that the environment variable
// LUMOX_CORPUS names (holding calgary/ and canterbury/). The tests that read it live in
// tests/corpus and tests/long/corpus, carry the label "corpus", and derive from NeedsCorpus,
// which skips them, saying how to run them, when the variable is not set.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace lumox::test {

inline const char* corpusDirectory() {
    const char* dir = std::getenv("LUMOX_CORPUS");
    return dir != nullptr && *dir != '\0' ? dir : nullptr;
}

// A file of the corpus, e.g. "calgary/book1".
inline std::string corpusFile(const std::string& relative) {
    return std::string(corpusDirectory() != nullptr ? corpusDirectory() : ".") + "/" + relative;
}

template <class Base = ::testing::Test>
class NeedsCorpus : public Base {
protected:
    void SetUp() override {
        if (corpusDirectory() == nullptr)
            GTEST_SKIP() << "needs the benchmark corpus: run with LUMOX_CORPUS=DIR, the directory "
                            "holding calgary/ and canterbury/";
    }
};

}  // namespace lumox::test
