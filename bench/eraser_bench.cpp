// The eraser on a drawing of 100,000 strokes of 50 points: a step that misses, a step that cuts a
// stroke (the index updated in place, beside the whole rebuild that a cut used to cost), a whole
// drag across a window's width, the brush's release with its undo snapshot, and the undo and redo
// of a stroke.
#include <chrono>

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
        app.document_state.drop_drawing(clone_layers(drawing()));
        app.rebuild_stroke_index();
    }
    std::size_t stroke_count() const {
        std::size_t n = 0;
        for (const Layer& l : app.document_state.layers()) n += l.strokes.size();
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

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One cut after another, each through the middle of another stroke of the active layer: the hit
// test, the new pieces, the splice into a 50,000-stroke layer and the update of the index, whose
// later numbers all move along. vs_rebuild: a cut's time over a whole rebuild's, which each cut
// used to add.
void BM_EraserStepCut(benchmark::State& state) {
    Eraser e;
    const std::size_t before = e.stroke_count();
    const StrokeList& originals = drawing()[0].strokes;
    std::size_t next = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        next = (next + 7919) % originals.size();
        e.app.erase_at(originals[next].points[POINTS / 2]);
    }
    const double cutting = seconds_since(start) / static_cast<double>(state.iterations());
    if (e.stroke_count() == before) state.SkipWithError("nothing was cut");
    if (e.app.document_state.index_dirty()) state.SkipWithError("a cut fell back to a rebuild");
    double rebuilding = 1e30;
    for (int i = 0; i < 3; ++i) {
        e.app.document_state.put_layers(e.app.document_state.layers());  // to be rebuilt whole
        const auto rebuild_start = std::chrono::steady_clock::now();
        e.app.rebuild_stroke_index();
        rebuilding = std::min(rebuilding, seconds_since(rebuild_start));
    }
    state.counters["vs_rebuild"] = cutting / rebuilding;
}

// A drag of 2-pixel moves across 1280 pixels through the area around a stroke, and the release,
// at zoom 1: what a user's sweep costs per move, cuts included. The press, with the session's undo
// snapshot of the whole drawing, is not timed.
void BM_EraserDragAcrossWindow(benchmark::State& state) {
    Eraser e;
    const tessellation::Point centre = on_a_stroke();
    const double y = centre.y;
    const double x0 = centre.x - 640;
    constexpr int STEPS = 640;
    std::size_t pieces_made = 0;
    for (auto _ : state) {
        state.PauseTiming();
        e.reset();
        e.app.document_state.clear_history();
        e.app.handle_pointer_move(x0, y);
        const std::size_t before = e.stroke_count();
        e.app.handle_mouse_button(ElementState::Pressed, MouseButton::Left);
        state.ResumeTiming();
        for (int i = 1; i <= STEPS; ++i) e.app.handle_pointer_move(x0 + 2.0 * i, y);
        e.app.handle_mouse_button(ElementState::Released, MouseButton::Left);
        pieces_made = e.stroke_count() - before;
    }
    if (e.app.document_state.index_dirty()) state.SkipWithError("a cut fell back to a rebuild");
    state.counters["moves"] = STEPS;
    state.counters["strokes_added_by_cuts"] = static_cast<double>(pieces_made);
    state.counters["per_move"] = benchmark::Counter(STEPS, benchmark::Counter::kIsIterationInvariantRate |
                                                                 benchmark::Counter::kInvert);
}

// The brush's release at the end of a stroke, whole: the session's undo snapshot of the drawing,
// then the stroke into the layer and the index. Beside BM_EraserStepCut it shows what the snapshot
// of every stroke adds to the index's update.
void BM_BrushReleaseWhole(benchmark::State& state) {
    Eraser e;
    e.app.tool = Tool::Brush;
    const tessellation::Point at = on_a_stroke();
    for (auto _ : state) {
        state.PauseTiming();
        e.app.document_state.clear_history();
        e.app.handle_pointer_move(at.x, at.y + 30);
        e.app.handle_mouse_button(ElementState::Pressed, MouseButton::Left);
        for (int i = 1; i <= POINTS; ++i) e.app.handle_pointer_move(at.x + i, at.y + 30);
        state.ResumeTiming();
        e.app.handle_mouse_button(ElementState::Released, MouseButton::Left);
    }
    if (e.app.document_state.index_dirty()) state.SkipWithError("the stroke fell back to a rebuild");
}

// A finished stroke drawn beside a stroke of the active layer, with its undo snapshot.
void draw_a_stroke(Eraser& e) {
    const tessellation::Point at = on_a_stroke();
    e.app.tool = Tool::Brush;
    e.app.handle_pointer_move(at.x, at.y + 30);
    e.app.handle_mouse_button(ElementState::Pressed, MouseButton::Left);
    for (int i = 1; i <= POINTS; ++i) e.app.handle_pointer_move(at.x + i, at.y + 30);
    e.app.handle_mouse_button(ElementState::Released, MouseButton::Left);
}

// Undo of the last stroke (argument 0), and its redo (argument 1): the states swap whole, and the
// index is brought up to the restored strokes in place.
void BM_UndoRedoAStroke(benchmark::State& state) {
    Eraser e;
    const bool redo = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        e.app.document_state.clear_history();
        draw_a_stroke(e);
        if (redo) e.app.undo();
        state.ResumeTiming();
        if (redo) e.app.redo();
        else e.app.undo();
    }
    if (e.app.document_state.index_dirty()) state.SkipWithError("the swap fell back to a rebuild");
}

BENCHMARK(BM_EraserStepNearStrokes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EraserStepCut)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BrushReleaseWhole)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EraserDragAcrossWindow)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UndoRedoAStroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
