// The eraser on a drawing of 100,000 strokes of 50 points: a step that misses, a step that cuts a
// stroke, the step after a cut (which rebuilds the index first), and a whole drag across a
// window's width.
#include <benchmark/benchmark.h>

#include "app/tamsk_app.h"
#include "bench_document.h"

namespace {

constexpr int STROKES = 100000;
constexpr int POINTS = 50;

const std::vector<Layer>& drawing() {
    static const std::vector<Layer> layers = generated_layers(STROKES, POINTS);
    return layers;
}

// An application holding a copy of the drawing with its index built, erasing with brush size 10.
struct Eraser {
    TamskApp app;
    Eraser() {
        app.tool = Tool::Erase;
        reset();
    }
    void reset() {
        app.document_state.layers = clone_layers(drawing());
        app.document_state.index_dirty = true;
        app.rebuild_stroke_index();
    }
    std::size_t stroke_count() const {
        std::size_t n = 0;
        for (const Layer& l : app.document_state.layers) n += l.strokes.size();
        return n;
    }
};

// A point on the middle of a stroke of the active layer, where the eraser cuts it in two.
tessellation::Point on_a_stroke() {
    const Stroke& s = drawing()[0].strokes[STROKES / 4];
    return s.points[POINTS / 2];
}

void BM_EraserStepNearStrokes(benchmark::State& state) {
    Eraser e;
    // Beside a stroke, close enough for the index to return it and its neighbours, too far to cut.
    tessellation::Point p = on_a_stroke();
    p.y += 40;
    std::size_t before = e.stroke_count();
    for (auto _ : state) e.app.erase_at(p);
    if (e.stroke_count() != before) state.SkipWithError("the step was meant to miss");
}

// One cut with a clean index: the hit test, the new pieces and the splice into a 50,000-stroke layer.
void BM_EraserStepCut(benchmark::State& state) {
    Eraser e;
    const tessellation::Point p = on_a_stroke();
    for (auto _ : state) {
        state.PauseTiming();
        e.reset();
        state.ResumeTiming();
        e.app.erase_at(p);
    }
    if (!e.app.document_state.index_dirty) state.SkipWithError("nothing was cut");
}

// The step after a cut: the whole index is rebuilt first.
void BM_EraserStepAfterACut(benchmark::State& state) {
    Eraser e;
    const tessellation::Point p = on_a_stroke();
    e.app.erase_at(p);
    for (auto _ : state) {
        e.app.document_state.index_dirty = true;
        e.app.erase_at(p);
    }
}

// A press, a drag of 2-pixel moves across 1280 pixels through the area around a stroke, and the
// release, at zoom 1: what a user's sweep costs, cuts and rebuilds included.
void BM_EraserDragAcrossWindow(benchmark::State& state) {
    Eraser e;
    const tessellation::Point centre = on_a_stroke();
    const double y = centre.y;
    const double x0 = centre.x - 640;
    constexpr int STEPS = 640;
    int cutting_moves = 0;
    for (auto _ : state) {
        state.PauseTiming();
        e.reset();
        e.app.document_state.undo_stack.clear();
        e.app.handle_pointer_move(x0, y);
        cutting_moves = 0;
        state.ResumeTiming();
        e.app.handle_mouse_button(ElementState::Pressed, MouseButton::Left);
        for (int i = 1; i <= STEPS; ++i) {
            e.app.handle_pointer_move(x0 + 2.0 * i, y);
            cutting_moves += e.app.document_state.index_dirty ? 1 : 0;  // the next move rebuilds the index
        }
        e.app.handle_mouse_button(ElementState::Released, MouseButton::Left);
    }
    state.counters["moves"] = STEPS;
    state.counters["moves_that_cut"] = cutting_moves;
    state.counters["per_move"] = benchmark::Counter(STEPS, benchmark::Counter::kIsIterationInvariantRate |
                                                                 benchmark::Counter::kInvert);
}

BENCHMARK(BM_EraserStepNearStrokes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EraserStepCut)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EraserStepAfterACut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EraserDragAcrossWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
