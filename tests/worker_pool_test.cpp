// The worker pool: every item once, on workers that never run two items at once, a failing
// item's exception back on the calling thread, and a job that ends without waiting for workers
// that have not woken.
#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "worker_pool.h"

namespace {

TEST(WorkerPool, EveryItemRunsOnceOnAWorkerOfItsOwn) {
    WorkerPool pool(4);
    for (std::size_t count : {0u, 1u, 7u, 1000u}) {
        std::vector<std::atomic<int>> runs(count);
        std::vector<std::atomic<int>> running(pool.worker_count());
        std::atomic<bool> overlapped = false;
        pool.for_each(count, [&](std::size_t item, std::size_t worker) {
            ASSERT_LT(worker, pool.worker_count());
            if (running[worker].fetch_add(1) != 0) overlapped = true;
            ++runs[item];
            --running[worker];
        });
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i], 1) << count << " items, item " << i;
        EXPECT_FALSE(overlapped);
    }
}

TEST(WorkerPool, AFailingItemIsThrownToTheCallerAndThePoolGoesOn) {
    WorkerPool pool(3);
    EXPECT_THROW(pool.for_each(500, [](std::size_t item, std::size_t) {
        if (item == 321) throw std::runtime_error("item 321");
    }),
                 std::runtime_error);
    std::atomic<std::size_t> done = 0;
    pool.for_each(500, [&](std::size_t, std::size_t) { ++done; });
    EXPECT_EQ(done, 500u);
}

TEST(WorkerPool, AJobEndsWithoutWaitingForWorkersThatHaveNotWoken) {
    // The workers are held back as they wake, as a busy machine's scheduler holds them: the
    // caller does every item alone and returns.
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    WorkerPool pool(4, [gate](std::size_t) { gate.wait(); });
    std::vector<std::size_t> ran_on(1000, 99);
    auto job = std::async(std::launch::async, [&] {
        pool.for_each(ran_on.size(), [&](std::size_t item, std::size_t worker) { ran_on[item] = worker; });
    });
    // Not a measure of speed: only keeps a wait for the held workers from hanging the run.
    const bool returned = job.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    release.set_value();
    job.get();
    ASSERT_TRUE(returned) << "the job waited for workers that had not woken";
    for (std::size_t worker : ran_on) EXPECT_EQ(worker, 0u);

    // Woken at last, they find that job closed and take part in the next.
    std::atomic<std::size_t> done = 0;
    pool.for_each(1000, [&](std::size_t, std::size_t) { ++done; });
    EXPECT_EQ(done, 1000u);
}

}  // namespace
