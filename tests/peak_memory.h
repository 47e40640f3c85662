#pragma once
// The most memory this process holds at once while one step runs, as the kernel counts it: the
// peak is reset to what the process holds now, and the step's cost is how far the peak then rose.
#include <fstream>
#include <string>
#include <string_view>

namespace test {

class PeakMemory {
public:
    PeakMemory() {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        clear.flush();
        reset_ = clear.good();
        start_ = kib("VmHWM:");
    }

    // Whether the kernel reset the peak; without it an earlier peak may hide the step's.
    bool reset() const { return reset_; }
    long growth_kib() const { return kib("VmHWM:") - start_; }

    static long kib(std::string_view field) {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with(field)) return std::stol(line.substr(field.size()));
        return -1;
    }

private:
    bool reset_ = false;
    long start_ = 0;
};

}  // namespace test
