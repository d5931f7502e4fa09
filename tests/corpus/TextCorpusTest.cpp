// The text transform on the benchmark corpus: every file comes back through the fixture
// dictionary and every stream byte is counted.
#include <gtest/gtest.h>

#include "support/Corpus.h"
#include "text/TextTestSupport.h"

namespace lumox::test {
namespace {

using TextCorpus = NeedsCorpus<>;

TEST_F(TextCorpus, EveryTextFileRoundTrips) {
    const char* files[] = {"calgary/book1",          "calgary/book2",         "calgary/paper1",
                           "calgary/news",           "calgary/bib",           "calgary/progc",
                           "calgary/trans",          "calgary/obj1",          "calgary/geo",
                           "canterbury/alice29.txt", "canterbury/lcet10.txt", "canterbury/cp.html",
                           "canterbury/fields.c",    "canterbury/xargs.1",    "canterbury/sum"};
    TextHarness h;
    h.addFixtureDictionary();
    for (const char* name : files) {
        SCOPED_TRACE(name);
        const std::string input = readFile(corpusFile(name));
        roundTrip(h, input);
    }
}

}  // namespace
}  // namespace lumox::test
