// lumox: a single-command archiver for text-heavy data.
#include "app/RunDriver.h"

int main(int argc, char** argv) { return lumox::runDriver(argc, argv); }
