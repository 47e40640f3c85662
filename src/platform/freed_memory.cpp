#include "platform/freed_memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {
namespace {

// The heaps of other threads (the workers that tessellated a drawing hold most of its meshes)
// give their free end back only from a free that reaches it, and only past the trim threshold,
// which large frees raise towards 64 MiB, more than such a heap ever holds; small frees wait in
// the fast bins and join the free end later without that check, and the trim leaves those ends
// alone. So while the background frees, every free goes straight into its heap and every free end
// goes back; after, the allocator keeps the thresholds its own rule comes to.
constexpr int kept_mmap_threshold = 32 << 20;
constexpr int kept_trim_threshold = 64 << 20;
constexpr int kept_fast_bin_size = 128;

void give_back_heap_ends_while_freeing(bool on) {
    static const bool fixed = ::mallopt(M_MMAP_THRESHOLD, kept_mmap_threshold) == 1;
    (void)fixed;
    ::mallopt(M_MXFAST, on ? 0 : kept_fast_bin_size);
    ::mallopt(M_TRIM_THRESHOLD, on ? 0 : kept_trim_threshold);
}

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
            give_back_heap_ends_while_freeing(true);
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
            give_back_heap_ends_while_freeing(false);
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

constexpr std::size_t large_page = std::size_t{2} << 20;
constexpr std::size_t small_page = 4096;

std::size_t whole_small_pages(std::size_t bytes) { return (bytes + small_page - 1) & ~(small_page - 1); }

}  // namespace

void give_back_freed_memory() { ::malloc_trim(0); }

void* allocate_pages(std::size_t bytes) {
    const std::size_t size = whole_small_pages(bytes);
    if (size < large_page) {
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? nullptr : p;
    }
    // Large pages must start on their own boundary: map a large page more and cut off the ends.
    void* mapped = ::mmap(nullptr, size + large_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + large_page - 1) & ~std::uintptr_t{large_page - 1};
    if (aligned > start) ::munmap(mapped, aligned - start);
    if (const std::size_t tail = start + size + large_page - (aligned + size); tail > 0) {
        ::munmap(reinterpret_cast<void*>(aligned + size), tail);
    }
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void release_pages(void* pages, std::size_t bytes) {
    if (pages) ::munmap(pages, whole_small_pages(bytes));
}

void advise_large_pages(void* memory, std::size_t bytes) {
    const auto start = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t first = (start + large_page - 1) & ~std::uintptr_t{large_page - 1};
    const std::uintptr_t end = (start + bytes) & ~std::uintptr_t{large_page - 1};
    // Smaller blocks share the heap with everything else.
    if (bytes < 16 * large_page || end <= first) return;
    ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void free_in_background(std::shared_ptr<void> held) { background().add(std::move(held)); }

void give_back_freed_memory_in_background() { background().add(nullptr); }

void wait_for_background_frees() { background().wait(); }

}  // namespace platform
