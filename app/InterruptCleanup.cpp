// The signal handler's one file to remove.
#include "app/InterruptCleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace lumox {

namespace {

// The only state of the program outside its run context: a signal handler can reach nothing
// else. Written with `armed` clear, so the handler never sees a name half copied.
struct PendingRemoval {
    volatile std::sig_atomic_t armed = 0;
    int directory = AT_FDCWD;
    char name[PATH_MAX] = {};
};
PendingRemoval pending;

constexpr int cleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void removePendingAndEnd(int signal) {
    // unlinkat, sigaction and raise are async-signal-safe.
    if (pending.armed) unlinkat(pending.directory, pending.name, 0);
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

void removeOnInterrupt(int directory, const std::string& name) {
    pending.armed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (name.size() >= sizeof pending.name) return;  // no such name can be opened anyway
    pending.directory = directory;
    std::memcpy(pending.name, name.c_str(), name.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    pending.armed = 1;
}

void keepOnInterrupt() {
    pending.armed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace lumox
