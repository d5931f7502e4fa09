// One file's decoding.
#include "coding/FileDecoder.h"

#include <algorithm>
#include <cerrno>

#include "coding/FileType.h"
#include "coding/TransformPayoff.h"

namespace lumox {

FileDecoder::FileDecoder(TextContext& textContext, CodingNotes* notes)
    : progressNotes(notes), wrt(textContext) {}

FileDecoder::~FileDecoder() { closeCodeStream(); }

void FileDecoder::closeCodeStream() {
    // The stream comes from tmpfile(), so closing it also deletes the temporary file.
    if (codeStreamFile != nullptr) std::fclose(codeStreamFile);
    codeStreamFile = nullptr;
    // The source must not keep a pointer to the closed file.
    streamSource = FileSource(nullptr);
}

int64_t FileDecoder::maxStreamLength(int64_t size) {
    if (size < 0) return maxKeptTransformBytes;
    // A listed size of 1000 allows 4 * 1000 + 1024 = 5024 bytes, and an empty file still allows
    // 1024 for header and trailer. The cap takes over for large files.
    return std::min<int64_t>(4 * size + 1024, maxKeptTransformBytes);
}

uint32_t FileDecoder::streamLengthOf(const uint8_t (&bytes)[4]) {
    uint32_t length = 0;
    // The bytes 0, 0, 1, 44 give 1 * 256 + 44 = 300.
    for (const uint8_t byte : bytes) length = (length << 8) | byte;
    return length;
}

bool FileDecoder::streamLengthFits(uint32_t length, int64_t listedSize) {
    return length >= static_cast<uint32_t>(minimumStreamBytes) &&
           length <= maxStreamLength(listedSize);
}

// Clears what the previous file left behind, then takes the type byte. Only the address of
// `source` is kept, so it must outlive the decoding of this file.
void FileDecoder::start(ByteSource& source, int64_t listedSize) {
    closeCodeStream();
    wrt.reset();
    input = &source;
    listed = listedSize;
    firstRead = true;
    endedEarly = false;
    copyProblem = CopyProblem::none;
    type = source.get();
}

bool FileDecoder::dataCutOff() const {
    return input != nullptr && input->bytesPastEnd() > input->readsPastEndOfWhole();
}

int FileDecoder::next() {
    if (isTextType(type)) return nextText();
    return input->get();
}

bool FileDecoder::copyCodeStream() {
    // Without a temporary file, or when writing it fails, the stream is still read to its end,
    // so that the archive's next file is found: this file alone is lost.
    codeStreamFile = std::tmpfile();
    // errno is saved at once, before a later call can overwrite it.
    int writeError = codeStreamFile == nullptr ? errno : 0;
    bool archiveEnded = false;
    uint8_t lengthBytes[4];
    for (uint8_t& byte : lengthBytes) {
        const int c = input->get();
        // A stored archive returns -1 at its end. A coded source returns 0..255 even there, so its
        // end shows only through dataCutOff().
        archiveEnded |= c < 0;
        byte = static_cast<uint8_t>(c & 255);
    }
    const uint32_t length = streamLengthOf(lengthBytes);  // of the whole stream
    // A length no stream of this file's size can have: the rest of the archive is lost, as the
    // next file's data cannot be found, and copying gigabytes would help nobody.
    if (!streamLengthFits(length, listed)) {
        copyProblem = CopyProblem::badLength;
        return false;
    }
    // The length goes into the copy too, because the text decoder is given the whole stream from
    // its first byte.
    if (codeStreamFile != nullptr &&
        std::fwrite(lengthBytes, 1, sizeof lengthBytes, codeStreamFile) != sizeof lengthBytes)
        writeError = errno;
    // The length counts its own 4 bytes: a stream of 300 has 296 left to copy.
    const int64_t rest = int64_t{length} - 4;
    for (int64_t i = 0; i < rest; ++i) {
        const int c = input->get();
        archiveEnded |= c < 0;
        if (codeStreamFile != nullptr && putc_unlocked(c & 255, codeStreamFile) == EOF &&
            writeError == 0)
            writeError = errno;
        // A cut-off archive would have the copy fill up to gigabytes with 255.
        if ((i & (progressStepBytes - 1)) == 0 && dataCutOff()) break;
        reportProgress(progressNotes, i);
    }
    // Catches a cut that the check at each step missed in the last partial step. It comes before
    // the write errors, so a lost archive position is reported as damaged and not merely as a
    // failed file.
    if (dataCutOff()) {
        copyProblem = CopyProblem::cutOff;
        return false;
    }
    // Buffered bytes may meet a full disk only here, and rewind() would not report it.
    if (codeStreamFile != nullptr && std::fflush(codeStreamFile) != 0 && writeError == 0)
        writeError = errno;
    if (writeError != 0) {
        if (progressNotes != nullptr) progressNotes->noStreamFile(writeError);
        copyProblem = CopyProblem::noTemporaryFile;
        return false;
    }
    std::rewind(codeStreamFile);
    // The short copy is still decoded as far as it goes, but the recorded problem keeps status()
    // from returning ok.
    if (archiveEnded) copyProblem = CopyProblem::archiveEnded;
    return true;
}

int FileDecoder::nextText() {
    // The copy waits for the first call. Until then the stream is still unread in the source, and
    // the next file's data lie behind it.
    if (firstRead) {
        firstRead = false;
        if (copyCodeStream()) {
            streamSource = FileSource(codeStreamFile);
            wrt.start(streamSource);
        } else {
            endedEarly = true;
        }
    }
    // With these problems the text decoder was never started. archiveEnded is not among them,
    // since its copy can be read.
    if (copyProblem == CopyProblem::badLength || copyProblem == CopyProblem::noTemporaryFile ||
        copyProblem == CopyProblem::cutOff) {
        return -1;
    }
    const int c = wrt.next();
    if (c < 0) endedEarly = true;
    return c;
}

DecodeStatus FileDecoder::status() const {
    if (!isTextType(type)) return DecodeStatus::ok;
    // In both cases the source does not stand at the end of this stream, so the next file cannot
    // be found.
    if (copyProblem == CopyProblem::badLength || copyProblem == CopyProblem::cutOff)
        return DecodeStatus::damaged;
    switch (wrt.lastFailure()) {
        case WrtDecodeFailure::badLength:
            return DecodeStatus::damaged;
        case WrtDecodeFailure::badHeader:
        case WrtDecodeFailure::dictionary:
        case WrtDecodeFailure::badWordCode:
            return DecodeStatus::failed;
        case WrtDecodeFailure::earlierCorruption:
        case WrtDecodeFailure::none:
            break;
    }
    // Reached when the decoder names no failure of its own in this stream. An early -1 or a padded
    // copy still counts against the file.
    return (endedEarly || copyProblem != CopyProblem::none) ? DecodeStatus::failed
                                                            : DecodeStatus::ok;
}

const char* FileDecoder::failureNote() const {
    if (!isTextType(type)) return "not restored\n";
    // Copy problems are asked first, as they explain whatever the decoder did or did not do
    // afterwards.
    switch (copyProblem) {
        case CopyProblem::badLength:
            return "not restored: its text stream has an impossible length\n";
        case CopyProblem::noTemporaryFile:
            return "not restored: its text stream could not be kept in a temporary file\n";
        case CopyProblem::archiveEnded:
        case CopyProblem::cutOff:
            return "not restored: the archive ends inside its text stream\n";
        case CopyProblem::none:
            break;
    }
    switch (wrt.lastFailure()) {
        case WrtDecodeFailure::badLength:
            return "not restored: its text stream has an impossible length\n";
        case WrtDecodeFailure::badHeader:
            return "not restored: its text stream has a header no writer makes\n";
        case WrtDecodeFailure::dictionary:
            return "not restored: its dictionary cannot be loaded\n";
        case WrtDecodeFailure::badWordCode:
            return "not restored: a word code names no dictionary word\n";
        case WrtDecodeFailure::earlierCorruption:
            return "not restored: an earlier text stream of the archive was corrupt\n";
        case WrtDecodeFailure::none:
            break;
    }
    return "not restored: its data end before the listed size\n";
}

}  // namespace lumox
