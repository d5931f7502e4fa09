// lumox: a single-command archiver for text-heavy data.
#include "app/InterruptCleanup.h"
#include "app/RunDriver.h"

int main(int argc, char** argv) {
    lumox::installInterruptCleanup();
    return lumox::runDriver(argc, argv);
}
