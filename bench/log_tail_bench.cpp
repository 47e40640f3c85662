// The bug report's last log lines from a 2 GB log, beside `tail -n 100` on the same file: the
// lines come from the file's end, so Submit costs what the tail holds, as tail's own reading does.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_timing.h"
#include "bug_report.h"

extern char** environ;

namespace {

// 2 GB of log lines: a sparse start (read as zeros) and 10,000 real lines at the end.
std::filesystem::path big_log(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "tamsk.log.2026-12-14";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
    }
    std::filesystem::resize_file(file, std::uintmax_t{2} << 30);
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << "\n";
    for (int i = 0; i < 10000; ++i)
        out << "2026-12-14T10:00:00.000000Z  INFO tamsk::app: Brush: Completed stroke with " << i << " points\n";
    return file;
}

// The peer: `tail -n 100 FILE`, its output dropped, in a process of its own as a user runs it.
void tail_100(const std::filesystem::path& file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string tail = "tail", n = "-n", count = "100", path = file.string();
    char* argv[] = {tail.data(), n.data(), count.data(), path.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "tail", &actions, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

void BM_LastLogLinesOf2GbLog(benchmark::State& state) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tamsk_log_tail_bench_" + std::to_string(::getpid()));
    const std::filesystem::path file = big_log(dir);
    std::vector<double> ratios;
    for (auto _ : state) {
        std::size_t lines = 0;
        const double ours = seconds([&] { lines = collect_recent_logs(dir).size(); });
        if (lines != BUG_REPORT_LOG_LINES) state.SkipWithError("not the last hundred lines");
        ratios.push_back(ours / seconds([&] { tail_100(file); }));
    }
    state.counters["vs_tail"] = median(ratios);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LastLogLinesOf2GbLog)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
