// One file's encoding with the decode-back check and the plain fall-back.
#include "coding/FileEncoder.h"

#include <cerrno>

#include "coding/TransformPayoff.h"
#include "model/WordSubmodel.h"
#include "text/WrtDecoder.h"
#include "text/WrtEncoder.h"

namespace lumox {

// The word model reads the transform's output and must know its escape byte.
static_assert(WordSubmodel::transformEscapeByte == escapeByte);

namespace {

// The form is written once and read twice (decode-back, then coding).
constexpr std::size_t formBufferBytes = 1 << 16;

// An executable's form is its own bytes: it still passes the decode-back, which finds a file
// that shrank since it was listed.
class CopyForm final : public FileForm {
public:
    void write(FILE* in, int32_t n, FILE* form) override {
        for (int32_t i = 0; i < n; ++i) putc_unlocked(getc_unlocked(in) & 255, form);
    }
    void startReading(FileSource& formSource) override {
        source = &formSource;
        read = 0;
    }
    int next() override {
        read += 1;
        return source->get();
    }
    int64_t bytesRead() const override { return read; }

private:
    FileSource* source = nullptr;
    int64_t read = 0;
};

// A text's form: the code stream of the word-replacing transform. The detection's sample of the
// file's bytes is counted again here, where it is needed, rather than kept with every listed file
// (512 bytes each).
class TextForm final : public FileForm {
public:
    TextForm(TextContext& textContext, const TextDetection& choice, FILE* in)
        : text(textContext),
          detection(choice),
          sample(sampledHistogram(textContext, in)),
          decoder(textContext) {}
    void write(FILE* in, int32_t n, FILE* form) override {
        encodeWrt(text, detection, sample, in, form, n);
    }
    void startReading(FileSource& source) override { decoder.start(source); }
    int next() override { return decoder.next(); }
    int64_t bytesRead() const override { return decoder.streamBytesCounted(); }
    bool pays(int32_t level, int64_t fileBytes, int64_t formBytes) const override {
        return transformPays(level, {fileBytes, formBytes, detection.sampledProbeHits, sample});
    }

private:
    TextContext& text;
    const TextDetection& detection;
    const SampleHistogram sample;
    WrtDecoder decoder;
};

// Closes the form's temporary file however the encoding ends.
struct FormFile {
    FILE* file = std::tmpfile();
    ~FormFile() {
        if (file != nullptr) std::fclose(file);
    }
};

}  // namespace

// FileType byte 0, then the file's own bytes; a byte missing at the end (the file shrank after
// it was listed) is coded as 0, so that the data keep the listed size.
EncodedFile FileEncoder::encodePlain(FILE* in, int64_t n, ByteSink& out) {
    digest.reset();
    out.put(fileTypePlain);
    for (int64_t i = 0; i < n; ++i) {
        reportProgress(notes, i);
        const int got = getc_unlocked(in);
        const int c = got < 0 ? 0 : got;
        digest.add(c);
        out.put(c);
    }
    return {fileTypePlain, digest.value()};
}

std::optional<EncodedFile> FileEncoder::encode(const FilePlan& plan, FILE* in, int64_t n,
                                               ByteSink& out) {
    if (plan.fileType == fileTypePlain || n > maxKeptTransformBytes) return encodePlain(in, n, out);
    const auto size = static_cast<int32_t>(n);
    if (isTextType(plan.fileType)) {
        TextForm form(text, plan.text, in);
        return encodeThrough(form, plan, in, size, out);
    }
    CopyForm form;
    return encodeThrough(form, plan, in, size, out);
}

std::optional<EncodedFile> FileEncoder::encodeThrough(FileForm& form, const FilePlan& plan,
                                                      FILE* in, int32_t n, ByteSink& out) {
    const int32_t fileType = plan.fileType;
    FormFile formFile;
    FILE* transformed = formFile.file;
    if (transformed == nullptr) return std::nullopt;
    std::setvbuf(transformed, nullptr, _IOFBF, formBufferBytes);
    form.write(in, n, transformed);
    // A form that could not be written in full is not tried: the file is stored plain.
    bool accepted = true;
    if (std::fflush(transformed) != 0 || std::ferror(transformed)) {
        if (notes != nullptr) notes->noStreamFile(errno);
        accepted = false;
    }
    // 64-bit: a text of a gigabyte can transform to more than 2^31 bytes.
    const int64_t tsize = ftello(transformed);
    std::rewind(transformed);
    std::rewind(in);

    // A transformed form that would not pay is neither verified nor kept: the file is stored
    // plainly.
    accepted =
        accepted && tsize >= 0 && tsize <= maxKeptTransformBytes && form.pays(level, n, tsize);
    FileSource decodeBack(transformed);
    form.startReading(decodeBack);
    // The decode-back reads the file for the last time when the form is kept: the digest of the
    // restored bytes is taken here.
    digest.reset();
    for (int32_t i = 0; accepted && i < n; ++i) {
        const int c1 = getc_unlocked(in);
        const int c2 = form.next();
        digest.add(c1 & 255);
        // c1 < 0: the file shrank since it was listed, and the form of what is left would
        // restore fewer bytes than the list says.
        if (c1 != c2 || c1 < 0) {
            if (notes != nullptr) notes->transformMismatch(fileType, i, c1, c2);
            accepted = false;
            break;
        }
    }
    const int64_t formRead = form.bytesRead();
    if (accepted && formRead != tsize) {
        if (notes != nullptr) notes->transformMiscount(fileType, formRead, tsize);
        accepted = false;
    }
    if (!accepted) {
        std::rewind(in);
        return encodePlain(in, n, out);
    }
    std::rewind(transformed);
    if (notes != nullptr) notes->transformKept(fileType, tsize);
    out.put(fileType);
    for (int64_t j = 0; j < tsize; ++j) {
        reportProgress(notes, j);
        out.put(getc_unlocked(transformed) & 255);
    }
    return EncodedFile{fileType, digest.value()};
}

}  // namespace lumox
