// Worker threads that take jobs in the order they are submitted and hand the results back in
// that order, with a bounded number of jobs in flight: how segments are coded on N threads while
// the archive is written (or the files restored) one segment after another.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace lumox {

// `work(worker, job)` runs on worker thread `worker` (0 .. threads-1), which may keep state of
// its own by that index (a model): two jobs never run on one worker at once. submit() blocks
// while `maxInFlight` jobs are submitted and not yet taken back, so at most that many jobs and
// results are held at once. take() gives the result of the oldest job not yet taken, waiting for
// it (calling `whileWaiting` at every `interval` meanwhile, when given: a status line is drawn
// there); an exception thrown by `work` is thrown again there (the caller then drops the pool).
// The destructor stops the workers once their current jobs are done (a caller that cannot wait
// tells its jobs to end early first); jobs not started and results not taken are dropped.
template <typename Job, typename Result>
class OrderedPool {
public:
    using Work = std::function<Result(int worker, Job& job)>;

    OrderedPool(int threads, std::size_t maxInFlight, Work jobWork)
        : work(std::move(jobWork)), limit(maxInFlight < 1 ? 1 : maxInFlight) {
        workers.reserve(static_cast<std::size_t>(threads));
        for (int i = 0; i < threads; ++i) workers.emplace_back([this, i] { serve(i); });
    }
    ~OrderedPool() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        jobReady.notify_all();
        for (std::thread& t : workers) t.join();
    }
    OrderedPool(const OrderedPool&) = delete;
    OrderedPool& operator=(const OrderedPool&) = delete;

    void submit(Job job) {
        std::unique_lock lock(mutex);
        roomFreed.wait(lock, [this] { return slots.size() < limit; });
        slots.push_back(Slot{std::move(job), std::nullopt, nullptr});
        jobReady.notify_one();
    }

    // Jobs submitted and not yet taken.
    std::size_t inFlight() {
        std::lock_guard lock(mutex);
        return slots.size();
    }

    Result take(const std::function<void()>& whileWaiting = {},
                std::chrono::milliseconds interval = std::chrono::milliseconds(100)) {
        std::unique_lock lock(mutex);
        const auto ready = [this] {
            return !slots.empty() && (slots.front().result || slots.front().failure);
        };
        while (!resultReady.wait_for(lock, interval, ready)) {
            if (!whileWaiting) continue;
            lock.unlock();
            whileWaiting();
            lock.lock();
        }
        Slot slot = std::move(slots.front());
        slots.pop_front();
        nextToStart -= 1;
        roomFreed.notify_one();
        if (slot.failure) std::rethrow_exception(slot.failure);
        return std::move(*slot.result);
    }

private:
    struct Slot {
        Job job;
        std::optional<Result> result;
        std::exception_ptr failure;
    };

    void serve(int worker) {
        std::unique_lock lock(mutex);
        for (;;) {
            jobReady.wait(lock, [this] { return stopping || nextToStart < slots.size(); });
            if (stopping) return;
            // A deque's elements stay where they are while others are added at its back, and the
            // front is only taken once its result is in, so the reference stays good unlocked.
            Slot& slot = slots[nextToStart++];
            lock.unlock();
            std::optional<Result> result;
            std::exception_ptr failure;
            try {
                result.emplace(work(worker, slot.job));
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            slot.result = std::move(result);
            slot.failure = failure;
            resultReady.notify_all();
        }
    }

    Work work;
    const std::size_t limit;
    std::mutex mutex;
    std::condition_variable jobReady;
    std::condition_variable resultReady;
    std::condition_variable roomFreed;
    // Submitted and not yet taken, oldest first; the first nextToStart have been started.
    std::deque<Slot> slots;
    std::size_t nextToStart = 0;
    bool stopping = false;
    std::vector<std::thread> workers;
};

}  // namespace lumox
