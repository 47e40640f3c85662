// Start-up to the first presented frame, and the frame time of an empty document and of a drawing
// of translucent strokes, in the real 1280x720 window. The drawing's frame prints its time over
// the empty frame's (`vs_empty_frame`), measured in the same run. Without a display it runs on a
// virtual one of its own.
#include <chrono>
#include <memory>

#include <benchmark/benchmark.h>

#include "app/tamsk_app.h"
#include "bench_document.h"
#include "bench_window.h"

namespace {

using bench::environment;
using bench::pump;

void frame(AppHandler& handler) {
    pump(handler);
    handler.redraw();
}

void BM_TimeToFirstPresentedFrame(benchmark::State& state) {
    environment();
    for (auto _ : state) {
        AppHandler handler;
        handler.resumed();
        if (!handler.app) {
            state.SkipWithError("the application state could not be built");
            return;
        }
        frame(handler);
        state.PauseTiming();
        handler.app.reset();  // tear-down is not start-up
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TimeToFirstPresentedFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

// The application past its first frames' set-up; false when it could not be built.
bool resume(AppHandler& handler, benchmark::State& state) {
    environment();
    handler.resumed();
    if (!handler.app) {
        state.SkipWithError("the application state could not be built");
        return false;
    }
    for (int i = 0; i < 10; ++i) handler.redraw();
    return true;
}

void BM_FrameEmptyDocument(benchmark::State& state) {
    AppHandler handler;
    if (!resume(handler, state)) return;
    for (auto _ : state) frame(handler);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameEmptyDocument)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// 2,000 strokes of 50 points in view at 40 % opacity: many cross one another and themselves, so
// most pixels are covered several times.
void BM_FrameTranslucentDrawing(benchmark::State& state) {
    AppHandler handler;
    if (!resume(handler, state)) return;
    constexpr int empty_frames = 30;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < empty_frames; ++i) frame(handler);
    const double empty = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / empty_frames;

    TamskApp& app = *handler.app;
    app.document_state.layers = generated_layers(2000, 50, 300);
    for (Layer& layer : app.document_state.layers) layer.strokes.edit_each([](Stroke& s) { s.color[3] = 0.4f; });
    app.document_state.index_dirty = true;
    app.pan = {640, 360};
    for (int i = 0; i < 10; ++i) frame(handler);  // tessellates every stroke once
    start = std::chrono::steady_clock::now();
    for (auto _ : state) frame(handler);
    const double drawing = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                           static_cast<double>(state.iterations());
    state.counters["indices"] = app.stroke_renderer.index_count;
    state.counters["vs_empty_frame"] = drawing / empty;
}
BENCHMARK(BM_FrameTranslucentDrawing)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
