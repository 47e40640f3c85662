// Memory freed in the background goes back to the system: a drawing closed by New or Open leaves
// no pages behind, also where other threads made its meshes, and freeing it does not hold up the
// thread that gave it up.
#include <unistd.h>

#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/freed_memory.h"

namespace {

std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST(FreedMemory, ValuesAreFreedOffTheCallingThreadAndTheirPagesGoBack) {
    // Blocks below the size the allocator maps on its own, each followed by a small one that stays,
    // so the freed ones are holes in the heap that a free alone keeps.
    constexpr std::size_t BLOCK = 64 * 1024, BLOCKS = 4096;
    std::vector<std::unique_ptr<char[]>> freed, kept;
    for (std::size_t i = 0; i < BLOCKS; ++i) {
        freed.emplace_back(new char[BLOCK]);
        std::fill_n(freed.back().get(), BLOCK, static_cast<char>(i));
        kept.emplace_back(new char[64]);
    }
    const std::size_t before = resident_bytes();

    // Records the thread that frees it; a moved-from value holds nothing and records nothing.
    std::thread::id freed_on;
    struct Watched {
        std::vector<std::unique_ptr<char[]>> blocks;
        std::shared_ptr<void> recorder;
    };
    auto recorder = std::shared_ptr<void>(nullptr, [&freed_on](void*) { freed_on = std::this_thread::get_id(); });
    platform::free_in_background(Watched{std::move(freed), std::move(recorder)});
    platform::wait_for_background_frees();

    EXPECT_NE(freed_on, std::thread::id());
    EXPECT_NE(freed_on, std::this_thread::get_id());
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the address sanitizer's allocator keeps freed blocks in its quarantine, out of the trim's reach";
#endif
    const std::size_t given_back = before - std::min(before, resident_bytes());
    EXPECT_GT(given_back, BLOCK * BLOCKS / 2) << "resident before: " << before << ", after: " << resident_bytes();
}

TEST(FreedMemory, BlocksMadeOnAnotherThreadGiveTheirPagesBackToo) {
    // A large block freed first, as after a large drawing's frame: the allocator raises the
    // size past which it gives a heap's free end back.
    {
        std::unique_ptr<char[]> large(new char[24 << 20]);
        std::fill_n(large.get(), 24 << 20, 1);
    }
    // Meshes as a worker makes them: a block of points and the small record that holds it.
    constexpr std::size_t BLOCK = 1000, BLOCKS = 32768;
    std::vector<std::unique_ptr<char[]>> made;
    std::thread([&made] {
        made.reserve(2 * BLOCKS);
        for (std::size_t i = 0; i < BLOCKS; ++i) {
            made.emplace_back(new char[BLOCK]);
            std::fill_n(made.back().get(), BLOCK, static_cast<char>(i));
            made.emplace_back(new char[40]);
            std::fill_n(made.back().get(), 40, static_cast<char>(i));
        }
    }).join();
    const std::size_t before = resident_bytes();
    platform::free_in_background(std::move(made));
    platform::wait_for_background_frees();
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the address sanitizer's allocator keeps freed blocks in its quarantine, out of the trim's reach";
#endif
    const std::size_t given_back = before - std::min(before, resident_bytes());
    EXPECT_GT(given_back, BLOCK * BLOCKS / 2) << "resident before: " << before << ", after: " << resident_bytes();
}

}  // namespace
