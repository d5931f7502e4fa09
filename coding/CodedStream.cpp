// The per-byte loops of the coded form: probability, code the bit, then the model takes it in.
#include "coding/CodedStream.h"

#include "model/LevelTable.h"

namespace lumox {

void CodedSink::put(int c) {
    for (int i = 7; i >= 0; --i) {
        const int bit = (c >> i) & 1;
        encoder.encode(bit, predictor.probability());
        predictor.update(bit);
    }
}

int CodedSource::get() {
    int c = 0;
    for (int i = 0; i < 8; ++i) {
        const int bit = decoder.decode(predictor.probability());
        predictor.update(bit);
        c = 2 * c + bit;
    }
    return c;
}

std::unique_ptr<ByteSink> makeArchiveSink(ModelContext& model, FILE* stream) {
    if (storesPlainly(model.level)) return std::make_unique<FileSink>(stream);
    return std::make_unique<CodedSink>(model, stream);
}

std::unique_ptr<ByteSource> makeArchiveSource(ModelContext& model, FILE* stream) {
    if (storesPlainly(model.level)) return std::make_unique<FileSource>(stream);
    return std::make_unique<CodedSource>(model, stream);
}

}  // namespace lumox
