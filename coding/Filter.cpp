// Filter base: compression with decode-back verification and the plain fall-back.
#include "coding/Filter.h"

#include <cerrno>
#include <cstdio>

#include "coding/TransformPayoff.h"

namespace lumox {

namespace {

// The transformed bytes are written once and read twice (decode-back, then coding).
constexpr std::size_t transformedBufferBytes = 1 << 16;

// FileType byte 0, then the file's own bytes; a byte missing at the end (the file shrank after
// it was listed) is coded as 0, so that the data keep the listed size.
void compressPlain(RunContext& run, ByteSink& out, FILE* in, int32_t n, ContentDigest& digest) {
    digest.reset();
    out.put(fileTypePlain);
    for (int32_t i = 0; i < n; ++i) {
        reportProgress(run.notes, i);
        const int got = getc_unlocked(in);
        const int c = got < 0 ? 0 : got;
        digest.add(c);
        out.put(c);
    }
}

}  // namespace

Filter::~Filter() {
    if (transformed != nullptr) std::fclose(transformed);
}

bool Filter::compressFile(FILE* in, int32_t n, ByteSink& out) {
    if (run.fileType == fileTypePlain) {
        compressPlain(run, out, in, n, digest);
        return true;
    }
    transformed = std::tmpfile();
    if (transformed == nullptr) return false;
    std::setvbuf(transformed, nullptr, _IOFBF, transformedBufferBytes);
    encode(in, n);
    // A transform that could not be written in full is not tried: the file is stored plain.
    bool accepted = true;
    if (std::fflush(transformed) != 0 || std::ferror(transformed)) {
        if (run.notes != nullptr) run.notes->noStreamFile(errno);
        accepted = false;
    }
    // 64-bit: a text of a gigabyte can transform to more than 2^31 bytes.
    const int64_t tsize = ftello(transformed);
    std::rewind(transformed);
    std::rewind(in);

    FileSource decodeBack(transformed);
    startDecoding(decodeBack);
    // A transformed form that would not pay is neither verified nor kept: the file is stored
    // plainly. An executable's form is the file itself and is always kept.
    const bool transformedForm = run.fileType == fileTypeText || run.fileType == fileTypeBinaryText;
    const TransformEvidence evidence{n, tsize, run.text.sampledProbeHits,
                                     run.text.dictionary.byteHistogram};
    accepted = accepted && tsize >= 0 && tsize <= maxKeptTransformBytes &&
               (!transformedForm || transformPays(run.model.level, evidence));
    // The decode-back reads the file for the last time when the transform is kept: the digest
    // of the restored bytes is taken here.
    digest.reset();
    for (int32_t i = 0; accepted && i < n; ++i) {
        const int c1 = getc_unlocked(in);
        const int c2 = decode();
        digest.add(c1 & 255);
        // c1 < 0: the file shrank since it was listed, and the transform of what is left would
        // restore fewer bytes than the list says.
        if (c1 != c2 || c1 < 0) {
            if (run.notes != nullptr) run.notes->transformMismatch(run.fileType, i, c1, c2);
            accepted = false;
            break;
        }
    }
    const int64_t transformedRead = transformedBytesRead();
    if (accepted && transformedRead != tsize) {
        if (run.notes != nullptr)
            run.notes->transformMiscount(run.fileType, transformedRead, tsize);
        accepted = false;
    }

    if (accepted) {
        std::rewind(transformed);
        if (run.notes != nullptr) run.notes->transformKept(run.fileType, tsize);
        out.put(run.fileType);
        for (int64_t j = 0; j < tsize; ++j) {
            reportProgress(run.notes, static_cast<int32_t>(j));
            out.put(getc_unlocked(transformed) & 255);
        }
    } else {
        std::rewind(in);
        run.fileType = fileTypePlain;
        compressPlain(run, out, in, n, digest);
    }
    std::fclose(transformed);
    transformed = nullptr;
    input = nullptr;
    return true;
}

}  // namespace lumox
