// The worker pool: every item once, on workers that never run two items at once, and a failing
// item's exception back on the calling thread.
#include <atomic>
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

}  // namespace
