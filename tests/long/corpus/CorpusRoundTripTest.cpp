// Every file of the benchmark corpus comes back bit for bit: all in one archive, and each alone.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "support/Archiver.h"
#include "support/Corpus.h"
#include "support/TestSupport.h"

namespace lumox::test {
namespace {

// Drives two parameterized suites from one list of relative paths, so a new entry here extends
// both. The first suite loops over the list inside one test per level, while the second takes
// level and path as parameters and gets a test for each pair. Either way the path locates the
// bytes to read, and its flattened form is the member name handed to the archiver.
const char* const corpusNames[] = {
    "calgary/bib",
    "calgary/book1",
    "calgary/book2",
    "calgary/geo",
    "calgary/news",
    "calgary/obj1",
    "calgary/obj2",
    "calgary/paper1",
    "calgary/paper2",
    "calgary/paper3",
    "calgary/paper4",
    "calgary/paper5",
    "calgary/paper6",
    "calgary/pic",
    "calgary/progc",
    "calgary/progl",
    "calgary/progp",
    "calgary/trans",
    "canterbury/alice29.txt",
    "canterbury/asyoulik.txt",
    "canterbury/cp.html",
    "canterbury/fields.c",
    "canterbury/grammar.lsp",
    "canterbury/kennedy.xls",
    "canterbury/lcet10.txt",
    "canterbury/plrabn12.txt",
    "canterbury/ptt5",
    "canterbury/sum",
    "canterbury/xargs.1",
};

// The directory stays in the name as a prefix, so equal file names from the two sets could not
// clash: "calgary/pic" becomes "calgary_pic".
std::string flatName(const std::string& relative) {
    std::string name = relative;
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

// The whole corpus in one archive.
class CorpusRoundTrip : public NeedsCorpus<::testing::TestWithParam<int>> {};

TEST_P(CorpusRoundTrip, AllFilesInOneArchive) {
    std::vector<NamedFile> files;
    for (const char* name : corpusNames)
        files.emplace_back(flatName(name), readFile(corpusFile(name)));
    Archiver archiver;
    archiver.roundTrip(GetParam(), files);
}

INSTANTIATE_TEST_SUITE_P(Levels, CorpusRoundTrip, ::testing::Values(0, 1, 2, 3, 4, 5, 8));

// Each corpus file alone, at the fast levels.
class CorpusFileRoundTrip
    : public NeedsCorpus<::testing::TestWithParam<std::tuple<int, const char*>>> {};

TEST_P(CorpusFileRoundTrip, OneFilePerArchive) {
    const auto [level, name] = GetParam();
    Archiver archiver;
    archiver.roundTrip(level, {{flatName(name), readFile(corpusFile(name))}});
}

// Three levels times 29 paths give 87 separate tests.
INSTANTIATE_TEST_SUITE_P(Files, CorpusFileRoundTrip,
                         ::testing::Combine(::testing::Values(1, 2, 3),
                                            ::testing::ValuesIn(corpusNames)),
                         [](const ::testing::TestParamInfo<std::tuple<int, const char*>>& param) {
                             std::string name = "level" + std::to_string(std::get<0>(param.param)) +
                                                "_" + flatName(std::get<1>(param.param));
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, and each must be unique: level 2 with
                             // "canterbury/xargs.1" gives "level2_canterbury_xargs_1". Paths
                             // differing only in '/', '.' or '_' would collide here.
                             for (char& c : name)
                                 if (c == '.') c = '_';
                             return name;
                         });

}  // namespace
}  // namespace lumox::test
