// The FileType byte that begins each file's data: which form its bytes are stored in. Archives
// depend on every value.
#pragma once

#include <cstdint>

namespace lumox {

enum FileTypeCode : int32_t {
    fileTypePlain = 0,       // the file's bytes
    fileTypeExecutable = 2,  // a file that begins with "MZ": its bytes
    fileTypeBinaryText = 3,  // a text stream (never written now, read as 4 is)
    fileTypeText = 4,        // a text stream: the word-replacing transform's code stream
};

// Whether a FileType byte announces a text stream; every other value is read as plain bytes.
constexpr bool isTextType(int32_t fileType) {
    return fileType == fileTypeText || fileType == fileTypeBinaryText;
}

}  // namespace lumox
