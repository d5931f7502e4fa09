// Work shared by a few threads: the model cache compresses, decompresses and checks the tables
// of a snapshot in independent pieces.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <new>

namespace lumox {

// Loading is bound by page faults and decompression, both of which scale with threads; past 8
// threads a level-8 load gained nothing more.
constexpr unsigned maxWorkers = 8;

// Runs `body` on up to min(tasks, hardware threads, maxWorkers) threads, this one included, and
// waits for all of them. A thread that cannot be started leaves its share to the others.
void runOnWorkers(uint64_t tasks, const std::function<void()>& body);

// Hands out task numbers 0..count-1 to the workers; once one task fails, no more are taken.
class TaskQueue {
public:
    explicit TaskQueue(uint64_t tasks) : count(tasks) {}
    bool take(uint64_t& task) {
        if (failed.load(std::memory_order_relaxed)) return false;
        task = next.fetch_add(1, std::memory_order_relaxed);
        return task < count;
    }
    void fail() { failed.store(true, std::memory_order_relaxed); }
    bool anyFailed() const { return failed.load(); }

private:
    uint64_t count;
    std::atomic<uint64_t> next{0};
    std::atomic<bool> failed{false};
};

// Runs task(state, i) for i = 0..tasks-1 on the workers, each with a `state` of its own that
// makeState() returns (its buffers, a compression context). False as soon as a task returns
// false or memory runs out; the tasks not yet started are then left.
template <typename MakeState, typename Task>
bool runTasks(uint64_t tasks, MakeState makeState, Task task) {
    TaskQueue queue(tasks);
    runOnWorkers(tasks, [&] {
        try {
            auto state = makeState();
            for (uint64_t i; queue.take(i);) {
                if (!task(state, i)) queue.fail();
            }
        } catch (const std::bad_alloc&) {
            queue.fail();
        }
    });
    return !queue.anyFailed();
}

}  // namespace lumox
