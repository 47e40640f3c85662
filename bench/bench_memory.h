#pragma once
// What the process holds in memory now, as the kernel counts it, for the benchmarks' memory rows.
#include <unistd.h>

#include <cstddef>
#include <fstream>

inline std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}
