// The size a segmented archive loses by how it cuts its filtered bytes, measured with the segment
// coder itself on the filtered bytes the archive writer makes of the input at that level (the
// files examined, ordered and filtered as a create does), and the time the segments take.
//
//   segment_bench PROGRAM_DIR LEVEL INPUT... [--sizes MiB,...] [--cuts fixed,balanced,files]
//                 [--threads N] [--whole BYTES]
//
// PROGRAM_DIR holds the dictionaries (the build directory); the model cache of LUMOX_CACHE_DIR is
// used as by lumox. For each size and way of cutting it prints the segments, the longest, their
// coded bytes (with the 16-byte frames) and the loss against one segment of the whole input
// (coded first, on one thread, unless --whole gives its size), and the wall time of coding them on
// N threads (8 by default). The ways of cutting:
//   fixed     every segment but the last holds the size (the archive's rule);
//   balanced  as many segments as fixed makes, all of one length but the last;
//   files     each cut at the last file boundary in the last eighth before the fixed size's, or
//             there when no file ends in it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/archive/ListOrder.h"
#include "app/cache/ModelCache.h"
#include "app/cli/KernelChoice.h"
#include "app/files/DirectoryWalk.h"
#include "app/threads/OrderedPool.h"
#include "coding/FileEncoder.h"
#include "coding/RunContext.h"
#include "coding/SegmentCoder.h"
#include "model/ModelImage.h"

namespace lumox {
namespace {

std::vector<std::string> itemList(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) out.push_back(item);
    return out;
}

class StringSink final : public ByteSink {
public:
    void put(int c) override { bytes.push_back(static_cast<char>(c)); }
    std::string bytes;
};

// The filtered bytes of the input in list order, and where each file's end.
struct Filtered {
    std::string bytes;
    std::vector<std::size_t> fileEnds;
};

Filtered filterInput(RunContext& run, int level, const std::vector<std::string>& inputs) {
    const ExpandedNames expanded = expandDirectories(inputs, FileIdentity{});
    Filtered out;
    StringSink sink;
    FileEncoder encoder(run.text, level, nullptr);
    for (const PlannedFile& file : orderForList(run.text, expanded.names)) {
        FILE* in = std::fopen(file.path.c_str(), "rb");
        if (in == nullptr) continue;
        std::fseek(in, 0, SEEK_END);
        const int64_t size = std::ftell(in);
        std::rewind(in);
        if (!encoder.encode(file.plan, in, size, sink)) std::abort();
        std::fclose(in);
        out.fileEnds.push_back(sink.bytes.size());
    }
    out.bytes = std::move(sink.bytes);
    return out;
}

// Where each segment ends.
std::vector<std::size_t> cutsFor(const std::string& way, const Filtered& input,
                                 std::size_t segment) {
    const std::size_t total = input.bytes.size();
    std::vector<std::size_t> ends;
    std::size_t length = segment;
    if (way == "balanced") {
        const std::size_t count = (total + segment - 1) / segment;
        length = (total + count - 1) / count;
    }
    for (std::size_t at = 0; at < total;) {
        std::size_t end = std::min(total, at + length);
        if (way == "files" && end < total) {
            const auto after = std::upper_bound(input.fileEnds.begin(), input.fileEnds.end(), end);
            if (after != input.fileEnds.begin() && *(after - 1) > end - segment / 8 &&
                *(after - 1) > at)
                end = *(after - 1);
        }
        ends.push_back(end);
        at = end;
    }
    return ends;
}

struct Coded {
    std::size_t bytes = 0;
    double seconds = 0;
};

// Codes the pieces ending at `ends` on `threads` models copied from `image`.
Coded codeSegments(const ModelImage& image, const std::string& input,
                   const std::vector<std::size_t>& ends, int threads) {
    std::vector<std::unique_ptr<ModelContext>> models;
    for (int i = 0; i < threads; ++i) {
        models.push_back(std::make_unique<ModelContext>());
        models.back()->kernel = image.kernel();
        models.back()->createHistory(image.level(), TableFill::none);
    }
    struct Piece {
        std::size_t start, length;
    };
    const auto begin = std::chrono::steady_clock::now();
    OrderedPool<Piece, std::size_t> pool(
        threads, static_cast<std::size_t>(threads) + 1, [&](int worker, Piece& piece) {
            ModelContext& model = *models[static_cast<std::size_t>(worker)];
            if (!image.copyInto(model)) std::abort();
            const auto* bytes = reinterpret_cast<const uint8_t*>(input.data()) + piece.start;
            return encodeSegment(model, bytes, piece.length).size() + 16;
        });
    Coded coded;
    std::size_t start = 0;
    for (const std::size_t end : ends) {
        if (pool.inFlight() == static_cast<std::size_t>(threads) + 1) coded.bytes += pool.take();
        pool.submit({start, end - start});
        start = end;
    }
    while (pool.inFlight() > 0) coded.bytes += pool.take();
    coded.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    return coded;
}

int run(int argc, char** argv) {
    std::vector<std::string> positional;
    std::vector<std::string> sizes = {"6", "8", "12"};
    std::vector<std::string> ways = {"fixed", "balanced", "files"};
    int threads = 8;
    std::size_t whole = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool valued = i + 1 < argc;
        if (arg == "--sizes" && valued) {
            sizes = itemList(argv[++i]);
        } else if (arg == "--cuts" && valued) {
            ways = itemList(argv[++i]);
        } else if (arg == "--threads" && valued) {
            threads = std::atoi(argv[++i]);
        } else if (arg == "--whole" && valued) {
            whole = std::strtoull(argv[++i], nullptr, 10);
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() < 3 || threads < 1) {
        std::fprintf(stderr,
                     "usage: segment_bench PROGRAM_DIR LEVEL INPUT... [--sizes MiB,...] "
                     "[--cuts fixed,balanced,files] [--threads N] [--whole BYTES]\n");
        return 2;
    }
    std::string directory = positional[0];
    if (!directory.empty() && directory.back() != '/') directory += '/';
    PrimingDictionary dictionary;
    int error = 0;
    if (loadPrimingDictionary(directory, dictionary, error) != PrimingLoad::loaded) {
        std::fprintf(stderr, "segment_bench: no priming dictionary in %s\n", directory.c_str());
        return 1;
    }
    const int level = std::atoi(positional[1].c_str());
    RunContext run;
    run.model.kernel = chosenKernelForm();
    run.text.dictionaryDirectory = directory;
    const Filtered input =
        filterInput(run, level, std::vector<std::string>(positional.begin() + 2, positional.end()));
    run.model.createHistory(level, TableFill::none);
    primeModelCached(run.model, dictionary);
    const ModelImage image(run.model);
    std::printf("level %d: %zu filtered bytes in %zu files\n", level, input.bytes.size(),
                input.fileEnds.size());
    if (whole == 0) {
        const Coded one = codeSegments(image, input.bytes, {input.bytes.size()}, 1);
        whole = one.bytes;
        std::printf("  one segment: %zu bytes in %.1f s\n", whole, one.seconds);
    }
    std::printf("  MiB  cuts      segments  longest MiB  coded bytes  loss     s on %d threads\n",
                threads);
    for (const std::string& size : sizes) {
        const auto segment = static_cast<std::size_t>(std::atof(size.c_str()) * (1 << 20));
        for (const std::string& way : ways) {
            const std::vector<std::size_t> ends = cutsFor(way, input, segment);
            std::size_t longest = 0;
            for (std::size_t k = 0, start = 0; k < ends.size(); start = ends[k++])
                longest = std::max(longest, ends[k] - start);
            const Coded coded = codeSegments(image, input.bytes, ends, threads);
            std::printf("  %3s  %-8s  %8zu  %11.2f  %11zu  %+6.2f%%  %.1f\n", size.c_str(),
                        way.c_str(), ends.size(), static_cast<double>(longest) / (1 << 20),
                        coded.bytes,
                        100.0 * (static_cast<double>(coded.bytes) - static_cast<double>(whole)) /
                            static_cast<double>(whole),
                        coded.seconds);
            std::fflush(stdout);
        }
    }
    return 0;
}

}  // namespace
}  // namespace lumox

int main(int argc, char** argv) { return lumox::run(argc, argv); }
