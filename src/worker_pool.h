#pragma once
// A few threads kept for work that splits into many independent items, such as tessellating
// every stroke of a freshly opened drawing. The calling thread takes part, so a pool of one is
// the caller alone. Threads start on the first job large enough to share and then wait for work.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
public:
    // Called on a worker thread each time it wakes for a job, before it looks at the job: tests
    // hold workers back with it to see that a job does not wait for them.
    using WakeHook = std::function<void(std::size_t worker)>;

    // `workers` counts the calling thread; 0 takes one per core.
    explicit WorkerPool(std::size_t workers = 0, WakeHook on_wake = {});
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    std::size_t worker_count() const { return worker_count_; }

    // Items are handed out this many at a time: enough to keep the shared counter quiet, few
    // enough that one slow run of items does not hold the others up at the end. A job of no more
    // items runs on the caller alone.
    static constexpr std::size_t ITEMS_PER_TAKE = 8;

    using Job = std::function<void(std::size_t item, std::size_t worker)>;
    // Calls job(item, worker) once for every item in [0, count) and returns when all are done,
    // without waiting for workers that have not woken by then (they find the job closed).
    // `worker` is below worker_count() and no two calls run at once with the same one; the caller
    // is worker 0. The first exception a call throws is thrown here once the others finished.
    void for_each(std::size_t count, const Job& job);

private:
    void start_threads();
    void run_items(std::size_t worker);
    void thread_main(std::size_t worker);

    std::size_t worker_count_;
    WakeHook on_wake_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable work_done_;
    // The job being run, guarded by mutex_; the workers take items from next_item_.
    const Job* job_ = nullptr;
    std::size_t count_ = 0;
    std::atomic<std::size_t> next_item_{0};
    std::size_t generation_ = 0;
    bool open_ = false;       // workers may still join the job
    std::size_t inside_ = 0;  // workers running its items
    std::exception_ptr failure_;
    bool stopping_ = false;
};
