#pragma once
// Timing helpers and the write-and-flush peer that the benchmarks share.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

template <typename F>
double seconds(F&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The least time of a few runs: the peer's best against ours on average.
template <typename F>
double best_seconds(int runs, F&& f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) best = std::min(best, seconds(f));
    return best;
}

// The middle of the values: for ratios of runs taken in pairs, one outlier on a busy machine
// moves it less than it moves a sum.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Writing the bytes and flushing them to the disk: the floor of any save or export.
inline void write_and_flush(const std::filesystem::path& file, std::string_view bytes) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) std::abort();
}

// The peer of a save or an export: a write and flush of the same bytes into a new file, as theirs
// is, so the peer neither pays nor dodges the freeing of its own earlier file. Run once after each
// round of ours, so both see the same machine state, and take the median of the rounds' ratios.
inline double write_and_flush_into_a_new_file(const std::filesystem::path& file, std::string_view bytes) {
    std::filesystem::remove(file);
    return seconds([&] { write_and_flush(file, bytes); });
}
