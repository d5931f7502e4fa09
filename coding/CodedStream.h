// The archive's coded form: bytes pass bit by bit between the model and the arithmetic coder.
// Level 0 stores bytes as they are (FileSink, FileSource) and never asks the model.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>

#include "coding/ArithmeticDecoder.h"
#include "coding/ArithmeticEncoder.h"
#include "model/BitPredictor.h"
#include "model/ModelContext.h"
#include "text/ByteStream.h"

namespace lumox {

// Each coder has its own predictor, so its first bit is coded at even odds; what the
// predictor learns lives in the shared model.
class CodedSink final : public ByteSink {
public:
    // The coded bytes go to `out`.
    CodedSink(ModelContext& model, ByteSink& out) : predictor(model), encoder(out) {}
    // The coded bytes go to `stream`.
    CodedSink(ModelContext& model, FILE* stream)
        : fileOutput(stream), predictor(model), encoder(*fileOutput) {}
    // Most significant bit first.
    void put(int c) override;
    void flush() override { encoder.flush(); }

private:
    std::optional<FileSink> fileOutput;  // before the encoder, which writes to it
    BitPredictor predictor;
    ArithmeticEncoder encoder;
};

class CodedSource final : public ByteSource {
public:
    // Reads the coder's first 4 bytes.
    CodedSource(ModelContext& model, FILE* stream) : predictor(model), decoder(stream) {}
    int get() override;
    int64_t bytesPastEnd() const override { return decoder.bytesPastEnd(); }
    // The coder's final byte leaves the last bits of a whole stream to at most 3 such reads.
    int64_t readsPastEndOfWhole() const override { return 3; }

private:
    BitPredictor predictor;
    ArithmeticDecoder decoder;
};

// The sink or source of the model's level (fixed by model.createHistory).
std::unique_ptr<ByteSink> makeArchiveSink(ModelContext& model, FILE* stream);
std::unique_ptr<ByteSource> makeArchiveSource(ModelContext& model, FILE* stream);

}  // namespace lumox
