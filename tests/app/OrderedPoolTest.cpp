// Jobs run on several workers, one at a time per worker, and come back in submission order; the
// jobs held at once stay bounded; a failed job fails where its result is taken.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "app/threads/OrderedPool.h"

namespace lumox {
namespace {

// Work of uneven length, so that later jobs often finish before earlier ones.
int slowDouble(int job) {
    volatile uint32_t x = 0;
    for (int i = 0; i < (job % 7) * 20000; ++i) x = x + static_cast<uint32_t>(i);
    return 2 * job;
}

TEST(OrderedPool, ResultsComeBackInOrderAndWorkersNeverOverlap) {
    constexpr int workers = 4;
    std::atomic<int> busy[workers] = {};
    std::atomic<bool> overlapped = false;
    OrderedPool<int, int> pool(workers, workers + 1, [&](int worker, int& job) {
        if (busy[worker].fetch_add(1) != 0) overlapped = true;
        const int result = slowDouble(job);
        busy[worker].fetch_sub(1);
        return result;
    });
    int taken = 0;
    for (int job = 0; job < 200; ++job) {
        if (pool.inFlight() == workers + 1) {
            EXPECT_EQ(pool.take(), 2 * taken);
            taken += 1;
        }
        pool.submit(job);
    }
    for (; taken < 200; ++taken) EXPECT_EQ(pool.take(), 2 * taken);
    EXPECT_FALSE(overlapped);
}

TEST(OrderedPool, SubmitWaitsWhileTheLimitIsHeld) {
    constexpr std::size_t limit = 3;
    OrderedPool<int, int> pool(2, limit, [](int, int& job) { return job; });
    std::atomic<int> submitted = 0;
    std::thread producer([&] {
        for (int job = 0; job < 10; ++job) {
            pool.submit(job);
            submitted += 1;
        }
    });
    while (submitted < static_cast<int>(limit)) std::this_thread::yield();
    // Nothing is taken: the producer stays blocked at the limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(submitted, static_cast<int>(limit));
    for (int job = 0; job < 10; ++job) EXPECT_EQ(pool.take(), job);
    producer.join();
}

TEST(OrderedPool, AFailedJobFailsWhereItsResultIsTaken) {
    OrderedPool<int, int> pool(3, 8, [](int, int& job) {
        if (job == 3) throw std::runtime_error("job 3");
        return slowDouble(job);
    });
    for (int job = 0; job < 8; ++job) pool.submit(job);
    for (int job = 0; job < 3; ++job) EXPECT_EQ(pool.take(), 2 * job);
    EXPECT_THROW(pool.take(), std::runtime_error);
    // Dropped with results not taken: the destructor does not wait for takers.
}

}  // namespace
}  // namespace lumox
