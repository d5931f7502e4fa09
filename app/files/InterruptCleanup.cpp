// The signal handler's one file to remove.
#include "app/files/InterruptCleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace lumox {

namespace {

// The only state of the program outside its run context: a signal handler can reach nothing
// else. A place is written with `armed` clear, so the handler (on whichever thread the signal
// finds) never sees a name half copied.
struct PendingRemoval {
    volatile std::sig_atomic_t armed = 0;
    int directory = AT_FDCWD;
    char name[PATH_MAX] = {};
};
PendingRemoval pending[interruptRemovals];

constexpr int cleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void removePendingAndEnd(int signal) {
    // unlinkat, sigaction and raise are async-signal-safe.
    for (const PendingRemoval& removal : pending)
        if (removal.armed) unlinkat(removal.directory, removal.name, 0);
    struct sigaction usual = {};
    usual.sa_handler = SIG_DFL;
    sigaction(signal, &usual, nullptr);
    raise(signal);
}

}  // namespace

void installInterruptCleanup() {
    std::signal(SIGXFSZ, SIG_IGN);
    for (const int signal : cleanedSignals) {
        struct sigaction previous = {};
        if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
        struct sigaction cleanup = {};
        cleanup.sa_handler = removePendingAndEnd;
        // Every other cleaned signal waits while one is handled: the name is removed once.
        sigemptyset(&cleanup.sa_mask);
        for (const int other : cleanedSignals) sigaddset(&cleanup.sa_mask, other);
        sigaction(signal, &cleanup, nullptr);
    }
}

int removeOnInterrupt(int directory, const std::string& name) {
    if (name.size() >= sizeof pending[0].name) return -1;  // no such name can be opened anyway
    for (int place = 0; place < interruptRemovals; ++place) {
        PendingRemoval& removal = pending[place];
        if (removal.armed) continue;
        removal.directory = directory;
        std::memcpy(removal.name, name.c_str(), name.size() + 1);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        removal.armed = 1;
        return place;
    }
    return -1;
}

void keepOnInterrupt(int place) {
    if (place < 0 || place >= interruptRemovals) return;
    pending[place].armed = 0;
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

}  // namespace lumox
