// The stroke index on a drawing of 100,000 strokes: the whole rebuild, and the per-frame query of
// a 1280 x 720 window.
#include <benchmark/benchmark.h>

#include "bench_document.h"
#include "document_manager.h"

namespace {

DocumentState& big_state() {
    static DocumentState state = [] {
        DocumentState s;
        s.layers = generated_layers(100000, 50);
        s.index_dirty = true;
        rebuild_stroke_index(s);
        return s;
    }();
    return state;
}

void BM_RebuildIndex(benchmark::State& state) {
    DocumentState& doc = big_state();
    for (auto _ : state) {
        doc.index_dirty = true;
        rebuild_stroke_index(doc);
        benchmark::DoNotOptimize(doc.stroke_index);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}

// A window-sized view at zoom 1, somewhere on the drawing.
void BM_QueryWindow(benchmark::State& state) {
    const QuadTree& tree = big_state().stroke_index;
    float x = static_cast<float>(state.range(0));
    std::size_t found = 0;
    for (auto _ : state) {
        auto hits = tree.query({x, x, x + 1280, x + 720});
        found = hits.size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["strokes_returned"] = static_cast<double>(found);
}

// Zoomed far out: the whole drawing in view.
void BM_QueryEverything(benchmark::State& state) {
    const QuadTree& tree = big_state().stroke_index;
    for (auto _ : state) {
        auto hits = tree.query({-1e6f, -1e6f, 1e6f, 1e6f});
        benchmark::DoNotOptimize(hits);
    }
}

BENCHMARK(BM_RebuildIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryWindow)->Arg(-640)->Arg(9000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryEverything)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
