// Start-up to the first presented frame, and the frame time of an empty document and of a drawing
// of translucent strokes, in the real 1280x720 window. The drawing's frame prints its time over
// the empty frame's (`vs_empty_frame`), measured in the same run. Without a display it runs on a
// virtual one of its own.
#include <chrono>
#include <memory>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/canvas_mesh.h"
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
        if (!bench::start(handler, state)) return;
        frame(handler);
        state.PauseTiming();
        handler.app.reset();  // tear-down is not start-up
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TimeToFirstPresentedFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

// The application past its first frames' set-up; false when it could not be built.
bool resume(AppHandler& handler, benchmark::State& state) {
    if (!bench::start(handler, state)) return false;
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
    std::vector<Layer> layers = generated_layers(2000, 50, 300);
    for (Layer& layer : layers) layer.strokes.edit_each([](Stroke& s) { s.color[3] = 0.4f; });
    app.document_state.drop_drawing(std::move(layers));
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

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The first frame that sees all of a 100,000-stroke drawing, split into its
// steps as the frame runs them: culling, the first tessellation, assembly, the upload up to the
// GPU having copied it, and the frame itself (the canvas picture drawn whole, the GUI, present)
// up to the GPU finishing it. The next frame, from the kept picture, beside it.
void BM_FirstViewOfEverything(benchmark::State& state) {
    AppHandler handler;
    if (!resume(handler, state)) return;
    TamskApp& app = *handler.app;
    // Strokes as a hand draws them over 5,120 x 2,880 units, seen whole at zoom 0.25.
    app.document_state.drop_drawing(hand_drawn_layers(100000, 1, 11, 0, 0, 5120, 2880, [](int i) {
        return std::array<float, 4>{0.1f + 0.8f * static_cast<float>(i % 7) / 7, 0.5f, 0.9f, i % 4 ? 1.0f : 0.5f};
    }));
    app.zoom = 0.25f;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        app.update_viewport_uniform();
        const std::vector<const Stroke*>& draw_list = app.collect_visible_strokes();
        state.counters["cull_ms"] = ms_since(start);
        start = std::chrono::steady_clock::now();
        refresh_stroke_meshes(draw_list, app.canvas_mesh);
        state.counters["tessellate_ms"] = ms_since(start);
        start = std::chrono::steady_clock::now();
        assemble_frame_mesh(std::span(draw_list).first(app.canvas_mesh.committed_drawn), app.canvas_mesh);
        state.counters["assemble_ms"] = ms_since(start);
        start = std::chrono::steady_clock::now();
        upload_canvas_mesh(app.device, app.queue, app.stroke_renderer, app.canvas_mesh);
        app.queue.submit({app.device.create_command_encoder("Upload").finish()});
        app.device.poll(gpu::Maintain::Wait);
        state.counters["upload_ms"] = ms_since(start);
        start = std::chrono::steady_clock::now();
        frame(handler);
        app.device.poll(gpu::Maintain::Wait);
        state.counters["frame_ms"] = ms_since(start);
        start = std::chrono::steady_clock::now();
        frame(handler);
        app.device.poll(gpu::Maintain::Wait);
        state.counters["next_frame_ms"] = ms_since(start);
        state.counters["strokes"] = static_cast<double>(draw_list.size());
        state.counters["indices"] = static_cast<double>(app.canvas_mesh.index_count);
    }
}
BENCHMARK(BM_FirstViewOfEverything)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
