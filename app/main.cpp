// lumox: a single-command archiver for text-heavy data.
#include <cstdio>
#include <new>

#include "app/RunDriver.h"

int main(int argc, char** argv) {
    try {
        return lumox::runDriver(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fputs("Out of memory\n", stderr);
        return 1;
    }
}
