// The stroke index on a drawing of 100,000 strokes: the whole rebuild, the update in place when a
// stroke is finished or undone (beside the rebuild it replaces), and the per-frame query of a
// 1280 x 720 window.
#include <chrono>

#include <benchmark/benchmark.h>

#include "bench_document.h"
#include "document_manager.h"

namespace {

DocumentState& big_state() {
    static DocumentState state = [] {
        DocumentState s;
        s.drop_drawing(generated_layers(100000, 50));
        s.rebuild_stroke_index();
        return s;
    }();
    return state;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The fastest of a few whole rebuilds of the drawing.
double rebuild_seconds(DocumentState& doc) {
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
        doc.put_layers(doc.layers());  // to be rebuilt whole
        auto start = std::chrono::steady_clock::now();
        doc.rebuild_stroke_index();
        best = std::min(best, seconds_since(start));
    }
    return best;
}

// A whole rebuild, beside the straightforward one on one thread: every box from its points, then
// inserted in number order (vs_one_thread_in_order).
void BM_RebuildIndex(benchmark::State& state) {
    DocumentState& doc = big_state();
    double ours = 0;
    for (auto _ : state) {
        state.PauseTiming();
        doc.put_layers(doc.layers());  // to be rebuilt whole
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        doc.rebuild_stroke_index();
        benchmark::DoNotOptimize(doc.stroke_index());
        ours += seconds_since(start);
    }
    ours /= static_cast<double>(state.iterations());
    double in_order = 1e30;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<Rect> boxes;
        for (const Layer& layer : doc.layers()) {
            for (const Stroke& s : layer.strokes) boxes.push_back(stroke_box(s));
        }
        QuadTree tree(doc.stroke_index().bounds(), doc.stroke_index().capacity(), doc.stroke_index().max_depth());
        for (std::size_t n = 0; n < boxes.size(); ++n) tree.insert(n, boxes[n]);
        benchmark::DoNotOptimize(tree);
        in_order = std::min(in_order, seconds_since(start));
    }
    state.counters["vs_one_thread_in_order"] = ours / in_order;
    state.SetItemsProcessed(state.iterations() * 100000);
}

// A stroke finished inside the drawing, at the end of the first layer (every number of the second
// layer moves along) or of the last one, as the brush updates the index; it is taken out again
// untimed. vs_rebuild: the update's time over a whole rebuild's.
void BM_IndexUpdateForAFinishedStroke(benchmark::State& state) {
    DocumentState& doc = big_state();
    const auto l = static_cast<std::size_t>(state.range(0));
    doc.active_layer_id = doc.layers()[l].id;
    Stroke stroke({0, 0, 0, 1}, 10, BrushType::Circle);
    for (int k = 0; k < 50; ++k) stroke.add_point({static_cast<float>(k), static_cast<float>(k % 7)});
    double updating = 0;
    for (auto _ : state) {
        Stroke added = stroke;
        auto start = std::chrono::steady_clock::now();
        doc.add_stroke(std::move(added));
        updating += seconds_since(start);
        state.PauseTiming();
        doc.replace_stroke({l, doc.layers()[l].strokes.size() - 1}, {});
        state.ResumeTiming();
    }
    if (doc.index_dirty()) state.SkipWithError("the update fell back to a rebuild");
    state.counters["vs_rebuild"] = updating / static_cast<double>(state.iterations()) / rebuild_seconds(doc);
}

// Undo of a finished stroke: the layers swap whole and the index is updated for the one stroke
// that differs, found by comparing the two stroke lists. The snapshot and the stroke are made
// untimed. vs_rebuild: the undo's time over a whole rebuild's, which each undo used to add.
void BM_UndoOfAFinishedStroke(benchmark::State& state) {
    DocumentState& doc = big_state();
    doc.active_layer_id = doc.layers()[0].id;
    Stroke stroke({0, 0, 0, 1}, 10, BrushType::Circle);
    for (int k = 0; k < 50; ++k) stroke.add_point({static_cast<float>(k), static_cast<float>(k % 7)});
    double undoing = 0;
    for (auto _ : state) {
        state.PauseTiming();
        doc.save_undo_state();
        doc.add_stroke(stroke);
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        doc.undo();
        undoing += seconds_since(start);
    }
    if (doc.index_dirty()) state.SkipWithError("the undo fell back to a rebuild");
    doc.clear_history();
    state.counters["vs_rebuild"] = undoing / static_cast<double>(state.iterations()) / rebuild_seconds(doc);
}

// A window-sized view at zoom 1, somewhere on the drawing.
void BM_QueryWindow(benchmark::State& state) {
    const QuadTree& tree = big_state().stroke_index();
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
    const QuadTree& tree = big_state().stroke_index();
    for (auto _ : state) {
        auto hits = tree.query({-1e6f, -1e6f, 1e6f, 1e6f});
        benchmark::DoNotOptimize(hits);
    }
}

BENCHMARK(BM_RebuildIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexUpdateForAFinishedStroke)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UndoOfAFinishedStroke)->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_QueryWindow)->Arg(-640)->Arg(9000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryEverything)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
