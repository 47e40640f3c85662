#pragma once
// Giving freed heap memory back to the system. The allocator keeps what a large free leaves for
// later use, so a drawing closed by New or Open would go on holding its pages for the rest of the
// run; after such a free the pages are handed back.
#include <cstddef>
#include <memory>
#include <utility>

namespace platform {

// Hands the pages of the heap's free memory back to the system now. Takes a while after a large
// free (every free page is given up); the main thread asks the background for it instead.
void give_back_freed_memory();

// Destroys `held` on a background thread, then gives the freed memory back: a large drawing takes
// longer to free than a frame lasts. Values queued earlier are destroyed first.
void free_in_background(std::shared_ptr<void> held);

// The same for a value the caller gives up: it is moved away and destroyed off this thread.
template <typename T>
void free_in_background(T&& value) {
    free_in_background(std::shared_ptr<void>(std::make_shared<std::decay_t<T>>(std::forward<T>(value))));
}

// Gives the freed memory back from the background thread, after what it was given to free.
void give_back_freed_memory_in_background();

// Memory of `bytes` in pages of its own, given back whole by release_pages: large lists that a
// step fills and drops. On these machines every page touched for the first time costs a fault,
// so it is asked for in large pages, which take the faults of 512 small ones. Null when the
// system has no memory left.
void* allocate_pages(std::size_t bytes);
void release_pages(void* pages, std::size_t bytes);

// Asks for large pages under memory of ours that is written whole soon after (an upload's
// staging); advice only, and ignored for small blocks.
void advise_large_pages(void* memory, std::size_t bytes);

// Waits until everything handed to the background has been freed and given back (tests, the end
// of the run).
void wait_for_background_frees();

}  // namespace platform
