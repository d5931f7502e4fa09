// The filter choice: what the examination of a named file gives, and the filter of each type.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "coding/FilterSelector.h"
#include "coding/PlainFilter.h"
#include "coding/WrtFilter.h"
#include "support/TestSupport.h"

namespace lumox::test {
namespace {

// Every readable regular file is text to the detector unless it begins with "MZ": the filter's
// decode-back check decides later whether the transform is kept. Only what cannot be read as a
// regular file is plain at once.
TEST(FilterSelector, ExaminationGivesTheFileType) {
    ScratchDir dir;
    installFixtureDictionary(dir.path());
    writeFile(dir / "mz", "MZ followed by anything at all, even words of the dictionary");
    writeFile(dir / "m", "M");
    writeFile(dir / "empty", "");
    std::filesystem::create_directory(dir / "folder");
    struct Case {
        std::string path;
        int32_t fileType;
    };
    const Case cases[] = {
        {testData("english.txt"), fileTypeText}, {testData("crlf.txt"), fileTypeText},
        {testData("binary.bin"), fileTypeText},  {testData("mz.exe"), fileTypeExecutable},
        {dir / "mz", fileTypeExecutable},        {dir / "m", fileTypeText},
        {dir / "empty", fileTypeText},           {dir / "folder", fileTypePlain},
        {dir / "missing", fileTypePlain},
    };
    for (const Case& c : cases) {
        RunContext run;
        run.text.dictionaryDirectory = dir.path() + "/";
        EXPECT_EQ(examineFile(run, c.path.c_str()), c.fileType) << c.path;
    }
}

TEST(FilterSelector, TextTypesGetTheTransformAndTheRestThePlainFilter) {
    RunContext run;
    for (int32_t type : {int32_t{fileTypeText}, int32_t{fileTypeBinaryText}})
        EXPECT_NE(dynamic_cast<WrtFilter*>(makeFilter(run, type).get()), nullptr) << type;
    for (int32_t type : {int32_t{fileTypePlain}, int32_t{fileTypeExecutable}, 1, 5, 255})
        EXPECT_NE(dynamic_cast<PlainFilter*>(makeFilter(run, type).get()), nullptr) << type;
}

}  // namespace
}  // namespace lumox::test
