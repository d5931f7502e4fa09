// The size a segmented archive loses by segment size, measured with the segment coder itself on
// filtered bytes (what level-0 data hold: the data part of a `lumox -0` archive), and the time
// the segments take on 1..N threads.
//
//   segment_bench PROGRAM_DIR LEVEL FILTERED [--sizes MiB,...] [--threads N,...]
//
// PROGRAM_DIR holds the priming dictionary (the build directory); the model cache of
// LUMOX_CACHE_DIR is used as by lumox. For each size it prints the segments, their coded bytes
// and the loss against one segment of the whole input (coded on as many threads as given last),
// and for each thread count the wall time of coding every segment of the first size.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/cache/ModelCache.h"
#include "app/threads/OrderedPool.h"
#include "coding/SegmentCoder.h"
#include "model/ModelImage.h"

namespace lumox {
namespace {

std::vector<double> numberList(const char* text) {
    std::vector<double> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) out.push_back(std::atof(item.c_str()));
    return out;
}

struct Coded {
    std::size_t bytes = 0;
    double seconds = 0;
};

// Codes every `segment`-byte piece of `input` on `threads` models copied from `image`.
Coded codeSegments(const ModelImage& image, const std::string& input, std::size_t segment,
                   int threads) {
    std::vector<std::unique_ptr<ModelContext>> models;
    for (int i = 0; i < threads; ++i) {
        models.push_back(std::make_unique<ModelContext>());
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
    for (std::size_t start = 0; start < input.size(); start += segment) {
        if (pool.inFlight() == static_cast<std::size_t>(threads) + 1) coded.bytes += pool.take();
        pool.submit({start, std::min(segment, input.size() - start)});
    }
    while (pool.inFlight() > 0) coded.bytes += pool.take();
    coded.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    return coded;
}

int run(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: segment_bench PROGRAM_DIR LEVEL FILTERED [--sizes MiB,...] "
                     "[--threads N,...]\n");
        return 2;
    }
    std::vector<double> sizes = {1, 2, 4, 8};
    std::vector<double> threadCounts = {1, 2, 4, 8};
    for (int i = 4; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--sizes") sizes = numberList(argv[i + 1]);
        if (std::string(argv[i]) == "--threads") threadCounts = numberList(argv[i + 1]);
    }
    std::string directory = argv[1];
    if (!directory.empty() && directory.back() != '/') directory += '/';
    PrimingDictionary dictionary;
    int error = 0;
    if (loadPrimingDictionary(directory, dictionary, error) != PrimingLoad::loaded) {
        std::fprintf(stderr, "segment_bench: no priming dictionary in %s\n", argv[1]);
        return 1;
    }
    std::ifstream in(argv[3], std::ios::binary);
    const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    RunContext run;
    const int level = std::atoi(argv[2]);
    run.model.createHistory(level, TableFill::none);
    const auto primeStart = std::chrono::steady_clock::now();
    primeModelCached(run, dictionary);
    const auto copyStart = std::chrono::steady_clock::now();
    const ModelImage image(run.model);
    ModelContext copy;
    copy.createHistory(level, TableFill::none);
    image.copyInto(copy);
    const auto second = std::chrono::steady_clock::now();
    image.copyInto(copy);
    const auto end = std::chrono::steady_clock::now();
    std::printf(
        "level %d: %zu filtered bytes; model %.1f MB, primed or loaded in %.2f s, "
        "first copy %.3f s, next copy %.3f s\n",
        level, input.size(), static_cast<double>(image.tableBytes()) / 1e6,
        std::chrono::duration<double>(copyStart - primeStart).count(),
        std::chrono::duration<double>(second - copyStart).count(),
        std::chrono::duration<double>(end - second).count());
    const int most = static_cast<int>(threadCounts.back());
    const Coded whole = codeSegments(image, input, input.size(), 1);
    std::printf("  one segment: %zu bytes in %.1f s\n", whole.bytes, whole.seconds);
    std::printf("  segment MiB  segments  coded bytes  loss     seconds on %d threads\n", most);
    for (const double size : sizes) {
        const auto segment = static_cast<std::size_t>(size * (1 << 20));
        const Coded coded = codeSegments(image, input, segment, most);
        std::printf("  %11g  %8zu  %11zu  %+6.2f%%  %.1f\n", size,
                    (input.size() + segment - 1) / segment, coded.bytes,
                    100.0 * (static_cast<double>(coded.bytes) - static_cast<double>(whole.bytes)) /
                        static_cast<double>(whole.bytes),
                    coded.seconds);
        std::fflush(stdout);
    }
    const auto first = static_cast<std::size_t>(sizes.front() * (1 << 20));
    std::printf("  threads  seconds  speed-up (segments of %g MiB)\n", sizes.front());
    double one = 0;
    for (const double n : threadCounts) {
        const Coded coded = codeSegments(image, input, first, static_cast<int>(n));
        if (one == 0) one = coded.seconds;
        std::printf("  %7g  %7.1f  %.2f\n", n, coded.seconds, one / coded.seconds);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace
}  // namespace lumox

int main(int argc, char** argv) { return lumox::run(argc, argv); }
