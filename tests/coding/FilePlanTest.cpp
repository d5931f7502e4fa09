// A file's examination: the FileType it is tried as.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "coding/FilePlan.h"
#include "support/TestSupport.h"

namespace lumox::test {
namespace {

// Every readable regular file is text to the detector unless it begins with "MZ": the encoder's
// decode-back check decides later whether the transform is kept. Only what cannot be read as a
// regular file is plain at once.
TEST(FilePlan, ExaminationGivesTheFileType) {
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
        TextContext text;
        text.dictionaryDirectory = dir.path() + "/";
        EXPECT_EQ(examineFile(text, c.path.c_str()).fileType, c.fileType) << c.path;
    }
}

}  // namespace
}  // namespace lumox::test
