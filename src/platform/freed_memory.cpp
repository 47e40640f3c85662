#include "platform/freed_memory.h"

#include <malloc.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {
namespace {

// One thread that frees what it is given in order and then trims the heap once the queue is empty.
// It lives until the end of the run, which waits for the frees under way.
class BackgroundFrees {
public:
    ~BackgroundFrees() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void add(std::shared_ptr<void> held) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(held));
            ++queued_;
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        }
        wake_.notify_all();
    }

    void wait() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return finished_ == queued_; });
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            std::size_t taken = 0;
            while (!queue_.empty()) {
                std::shared_ptr<void> held = std::move(queue_.front());
                queue_.pop_front();
                ++taken;
                lock.unlock();
                held.reset();
                lock.lock();
            }
            lock.unlock();
            give_back_freed_memory();
            lock.lock();
            finished_ += taken;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<std::shared_ptr<void>> queue_;
    std::size_t queued_ = 0, finished_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

BackgroundFrees& background() {
    static BackgroundFrees frees;
    return frees;
}

}  // namespace

void give_back_freed_memory() { ::malloc_trim(0); }

void free_in_background(std::shared_ptr<void> held) { background().add(std::move(held)); }

void give_back_freed_memory_in_background() { background().add(nullptr); }

void wait_for_background_frees() { background().wait(); }

}  // namespace platform
