// Replays the checked-in fuzz seeds (every file of the directories given) through a fuzz
// target's entry as an ordinary test, so that every build runs the inputs the fuzzer found
// interesting.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    int passed = 0;
    for (int i = 1; i < argc; ++i) {
        for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            ++passed;
        }
    }
    if (passed == 0) {
        std::fprintf(stderr, "no seed inputs found\n");
        return 1;
    }
    // On a line of its own: the copies of long streams print progress counters.
    std::printf("\n%d passed, 0 failed\n", passed);
    return 0;
}
