/*
 * Spreads a job's items over lazily started threads, with the caller working as worker 0. for_each
 * publishes the job under mutex_ and bumps generation_; a woken worker joins only while open_
 * holds and counts itself in inside_. Every participant claims batches of ITEMS_PER_TAKE from
 * next_item_ until it passes count_, after which for_each closes the job, waits on work_done_ for
 * inside_ to reach zero, clears job_ and rethrows the first exception an item threw.
 */
#include "worker_pool.h"

#include <algorithm>
#include <utility>

// hardware_concurrency may report 0, so std::max keeps the count at least 1.
WorkerPool::WorkerPool(std::size_t workers, WakeHook on_wake)
    : worker_count_(workers > 0 ? workers : std::max(1u, std::thread::hardware_concurrency())),
      on_wake_(std::move(on_wake)) {}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkerPool::start_threads() {
    for (std::size_t worker = 1; worker < worker_count_; ++worker) {
        threads_.emplace_back([this, worker] { thread_main(worker); });
    }
}

void WorkerPool::run_items(std::size_t worker) {
    for (;;) {
        // fetch_add can run past count_ by whole batches, and a claim starting at or past count_
        // just ends the loop; with count_ 20 the claims are 0–7, 8–15, then 16–19 once end is
        // clamped.
        const std::size_t first = next_item_.fetch_add(ITEMS_PER_TAKE, std::memory_order_relaxed);
        if (first >= count_) return;
        const std::size_t end = std::min(count_, first + ITEMS_PER_TAKE);
        try {
            for (std::size_t item = first; item < end; ++item) (*job_)(item, worker);
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!failure_) failure_ = std::current_exception();
            next_item_.store(count_, std::memory_order_relaxed);  // the rest is not worth doing
            return;
        }
    }
}

void WorkerPool::thread_main(std::size_t worker) {
    std::size_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            work_ready_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
        }
        if (on_wake_) on_wake_(worker);
        {
            std::lock_guard lock(mutex_);
            // A worker the scheduler woke late finds the job done and closed: nothing to wait for.
            if (stopping_) return;
            // A job that closed or was replaced while this worker slept is skipped without
            // entering inside_, so for_each never waits for it.
            if (!open_ || generation_ != seen) continue;
            ++inside_;
        }
        run_items(worker);
        bool last;
        {
            std::lock_guard lock(mutex_);
            // Only the last worker to leave a closed job signals; while open_ still holds,
            // for_each has not yet started waiting and checks inside_ itself.
            last = --inside_ == 0 && !open_;
        }
        if (last) work_done_.notify_one();
    }
}

void WorkerPool::for_each(std::size_t count, const Job& job) {
    if (count == 0) return;
    // Small jobs run inline, so threads start only for the first job worth sharing.
    if (worker_count_ == 1 || count <= ITEMS_PER_TAKE) {
        for (std::size_t item = 0; item < count; ++item) job(item, 0);
        return;
    }
    if (threads_.empty()) start_threads();
    {
        std::lock_guard lock(mutex_);
        job_ = &job;
        count_ = count;
        next_item_.store(0, std::memory_order_relaxed);
        failure_ = nullptr;
        open_ = true;
        ++generation_;
    }
    work_ready_.notify_all();
    run_items(0);
    // Every item is taken: only the workers still running theirs are waited for.
    std::exception_ptr failure;
    {
        std::unique_lock lock(mutex_);
        open_ = false;
        work_done_.wait(lock, [&] { return inside_ == 0; });
        job_ = nullptr;
        failure = std::exchange(failure_, nullptr);
    }
    if (failure) std::rethrow_exception(failure);
}
