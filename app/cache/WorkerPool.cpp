// The threads of the worker pool.
#include "app/cache/WorkerPool.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace lumox {

// Runs the body on helper threads and on the caller's, then joins, so what the body captured by
// reference outlives its use.
void runOnWorkers(uint64_t tasks, const std::function<void()>& body) {
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const auto count = static_cast<unsigned>(std::min<uint64_t>({tasks, hardware, maxWorkers}));
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread counts too: 3 tasks on 8 cores start 2 threads.
    for (unsigned i = 1; i < count; ++i) {
        try {
            threads.emplace_back(body);
        } catch (const std::system_error&) {
            break;
        }
    }
    body();
    for (std::thread& t : threads) t.join();
}

}  // namespace lumox
