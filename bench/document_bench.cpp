// Writing and reading a document of 100,000 strokes of 50 points (about 440 MB of text), and the
// undo snapshot every edit of such a document takes.
#include <benchmark/benchmark.h>

#include "bench_document.h"
#include "document.h"
#include "file_manager.h"
#include "platform/paths.h"

namespace {

const std::vector<Layer>& big_layers() {
    static const std::vector<Layer> layers = generated_layers(100000, 50);
    return layers;
}

const std::string& big_text() {
    static const std::string text = document_text(big_layers());
    return text;
}

std::filesystem::path bench_file() { return std::filesystem::temp_directory_path() / "tamsk_document_bench.tamsk"; }

void BM_WriteText(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = document_text(big_layers());
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_SaveToFile(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        if (!save_layers_to_file(big_layers(), bench_file())) state.SkipWithError("save failed");
        bytes += big_text().size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_ParseText(benchmark::State& state) {
    for (auto _ : state) {
        auto doc = parse_document(big_text());
        if (!doc) state.SkipWithError(doc.error().message().c_str());
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big_text().size()));
}

void BM_OpenDocument(benchmark::State& state) {
    // Opening records the file among the recent projects: keep that list away from the build's own.
    std::filesystem::path config = std::filesystem::temp_directory_path() / "tamsk_document_bench_config";
    std::filesystem::create_directories(config);
    platform::override_executable_dir_for_tests(config);
    if (!save_layers_to_file(big_layers(), bench_file())) state.SkipWithError("save failed");
    for (auto _ : state) {
        DocumentState doc;
        std::vector<std::string> recent;
        if (!open_document(recent, doc, bench_file())) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big_text().size()));
    std::filesystem::remove(bench_file());
    std::filesystem::remove_all(config);
    platform::override_executable_dir_for_tests(std::nullopt);
}

// Snapshots are whole deep copies; this is the cost of one brush stroke's undo step.
void BM_SaveUndoState(benchmark::State& state) {
    DocumentState doc;
    doc.layers = clone_layers(big_layers());
    for (auto _ : state) {
        save_undo_state(doc);
        state.PauseTiming();
        doc.undo_stack.clear();  // one snapshot at a time keeps the benchmark's memory bounded
        state.ResumeTiming();
    }
}

BENCHMARK(BM_WriteText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveToFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ParseText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenDocument)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveUndoState)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
