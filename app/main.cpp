// lumox: a single-command archiver for text-heavy data.
#include "app/cli/RunDriver.h"
#include "app/files/InterruptCleanup.h"

int main(int argc, char** argv) {
    lumox::installInterruptCleanup();
    return lumox::runDriver(argc, argv);
}
