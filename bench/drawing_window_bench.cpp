// Drawing and panning in the real 1280x720 window on the software adapter, on an empty document
// and on drawings with 10,000 and 100,000 strokes in view (the latter drawn only, and its
// resident memory beyond start-up and the canvas's GPU buffers): frames per second while the view pans under a
// Ctrl + middle-button drag, and the time from a pointer move pushed into SDL's queue to the end
// of the presented frame that shows the point it adds (p50, p95), while drawing. Each figure of
// the drawing is printed beside the empty document's (`over_empty_ms` is the difference of the
// p50s). Without a display it runs on a virtual one of its own.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <time.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_document.h"
#include "bench_memory.h"
#include "bench_window.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int pan_frames = 60;
constexpr int drawn_points = 60;

// Strokes of 50 points as a hand draws them, spread over what the window shows at zoom 0.25
// (5,120 x 2,880 canvas units from the origin), some translucent.
std::vector<Layer> drawing_in_view(int strokes) {
    return hand_drawn_layers(strokes, 1, 11, 0, 0, 5120, 2880, [](int i) {
        return std::array<float, 4>{0.1f + 0.8f * static_cast<float>(i % 7) / 7, 0.5f, 0.9f, i % 4 ? 1.0f : 0.5f};
    });
}

// Resident memory of the process in MB.
double resident_mb() { return static_cast<double>(resident_bytes()) / 1e6; }

// The canvas's GPU buffers in MB.
double canvas_buffers_mb(const StrokeRenderer& r) { return static_cast<double>(bench::canvas_buffer_bytes(r)) / 1e6; }

void push_mouse_button(Uint32 window, Uint8 button, bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button = {e.type, 0, window, 0, button, static_cast<Uint8>(down ? SDL_PRESSED : SDL_RELEASED), 1, 0, x, y};
    bench::push(e);
}

void push_mouse_move(Uint32 window, Uint32 buttons, int x, int y, int dx, int dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion = {SDL_MOUSEMOTION, 0, window, 0, buttons, x, y, dx, dy};
    bench::push(e);
}

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A frame as the program's loop runs it, up to the GPU finishing the presented frame; the main
// thread's processor time in it.
double frame(AppHandler& handler) {
    const double start = thread_cpu_ms();
    bench::pump(handler);
    handler.redraw();
    const double cpu = thread_cpu_ms() - start;
    handler.app->device.poll(gpu::Maintain::Wait);
    return cpu;
}

struct Figures {
    double rss_beyond_mb = 0;  // after the first frames, beyond start-up and the canvas's GPU buffers
    double rss_document_mb = 0;  // the drawing alone, before a frame has seen it
    double rss_first_frame_mb = 0;  // beyond start-up and the buffers right after the first frame
    double buffers_mb = 0;
    double pan_fps = 0;
    double p50_ms = 0;
    double p95_ms = 0;
    double cpu_ms = 0;
    bool drew = false;
};

double percentile(std::vector<double> samples, double q) {
    std::sort(samples.begin(), samples.end());
    return samples[static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1))];
}

// The canvas's middle, clear of the GUI's windows in the default layout.
constexpr int canvas_x = 560, canvas_y = 330;

// `pan` pans first: a pan redraws the whole canvas every frame, which takes seconds a frame with
// 100,000 strokes on the software adapter.
Figures measure(int strokes, bool pan) {
    Figures figures;
    AppHandler handler;
    handler.resumed();
    if (!handler.app) return figures;
    TamskApp& app = *handler.app;
    const Uint32 window = SDL_GetWindowID(app.window.get());
    app.zoom = 0.25f;
    for (int i = 0; i < 3; ++i) frame(handler);
    const double started_mb = resident_mb();
    if (strokes > 0) {
        app.document_state.drop_drawing(drawing_in_view(strokes));
    }
    figures.rss_document_mb = resident_mb() - started_mb;
    frame(handler);
    figures.rss_first_frame_mb = resident_mb() - started_mb - canvas_buffers_mb(app.stroke_renderer);
    for (int i = 1; i < 10; ++i) frame(handler);  // past the first frames' set-up and tessellation
    figures.rss_beyond_mb = resident_mb() - started_mb - canvas_buffers_mb(app.stroke_renderer);
    figures.buffers_mb = canvas_buffers_mb(app.stroke_renderer);

    if (pan) {
        // Panning: Ctrl held, middle button down, a few pixels a frame.
        bench::push_key(window, SDL_SCANCODE_LCTRL, SDLK_LCTRL, true, KMOD_LCTRL);
        push_mouse_move(window, 0, canvas_x, canvas_y, 0, 0);
        push_mouse_button(window, SDL_BUTTON_MIDDLE, true, canvas_x, canvas_y);
        frame(handler);
        const auto pan_start = Clock::now();
        for (int i = 1; i <= pan_frames; ++i) {
            const int dx = (i / 20) % 2 ? -3 : 3;  // to and fro, so the drawing stays in view
            push_mouse_move(window, SDL_BUTTON_MMASK, canvas_x + dx, canvas_y, dx, 0);
            frame(handler);
        }
        figures.pan_fps = pan_frames / std::chrono::duration<double>(Clock::now() - pan_start).count();
        push_mouse_button(window, SDL_BUTTON_MIDDLE, false, canvas_x, canvas_y);
        bench::push_key(window, SDL_SCANCODE_LCTRL, SDLK_LCTRL, false, 0);
        frame(handler);
    }

    // Drawing: each pointer move adds a point, seen when the frame that follows is presented.
    push_mouse_move(window, 0, canvas_x, canvas_y, 0, 0);
    push_mouse_button(window, SDL_BUTTON_LEFT, true, canvas_x, canvas_y);
    frame(handler);
    std::vector<double> latencies, cpu;
    for (int i = 1; i <= drawn_points; ++i) {
        const int x = canvas_x + 2 * (i % 100), y = canvas_y + static_cast<int>(40 * std::sin(i * 0.1));
        const std::size_t before = app.stroke_in_progress() ? app.stroke_in_progress()->points.size() : 0;
        const auto pushed = Clock::now();
        push_mouse_move(window, SDL_BUTTON_LMASK, x, y, 2, 0);
        cpu.push_back(frame(handler));
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - pushed).count());
        figures.drew = app.stroke_in_progress() && app.stroke_in_progress()->points.size() > before;
        if (!figures.drew) break;
    }
    push_mouse_button(window, SDL_BUTTON_LEFT, false, canvas_x, canvas_y);
    frame(handler);
    if (!latencies.empty()) {
        figures.p50_ms = percentile(latencies, 0.5);
        figures.p95_ms = percentile(latencies, 0.95);
        figures.cpu_ms = percentile(cpu, 0.5);
    }
    return figures;
}

void BM_DrawingWindow(benchmark::State& state) {
    bench::environment();
    Figures empty, drawing, large;
    for (auto _ : state) {
        empty = measure(0, true);
        drawing = measure(10000, true);
        large = measure(100000, false);
    }
    if (!empty.drew || !drawing.drew || !large.drew) {
        state.SkipWithError("the pointer moves drew no points: the window or its GPU did not come up");
        return;
    }
    state.counters["pan_fps_empty"] = empty.pan_fps;
    state.counters["pan_fps_10k"] = drawing.pan_fps;
    state.counters["p50_ms_empty"] = empty.p50_ms;
    state.counters["p95_ms_empty"] = empty.p95_ms;
    state.counters["p50_ms_10k"] = drawing.p50_ms;
    state.counters["p95_ms_10k"] = drawing.p95_ms;
    state.counters["cpu_ms_empty"] = empty.cpu_ms;
    state.counters["cpu_ms_10k"] = drawing.cpu_ms;
    state.counters["over_empty_ms"] = drawing.p50_ms - empty.p50_ms;
    state.counters["cpu_over_empty_ms"] = drawing.cpu_ms - empty.cpu_ms;
    state.counters["p50_ms_100k"] = large.p50_ms;
    state.counters["p95_ms_100k"] = large.p95_ms;
    state.counters["cpu_ms_100k"] = large.cpu_ms;
    // Drawing over many strokes should cost at most twice the empty drawing's wait and 5 ms.
    const double allowed = 2 * empty.p50_ms + 5;
    state.counters["p50_10k_of_allowed"] = drawing.p50_ms / allowed;
    state.counters["p50_100k_of_allowed"] = large.p50_ms / allowed;
    state.counters["rss_beyond_mb_100k"] = large.rss_beyond_mb;
    state.counters["rss_document_mb_100k"] = large.rss_document_mb;
    state.counters["rss_first_frame_mb_100k"] = large.rss_first_frame_mb;
    state.counters["gpu_buffers_mb_100k"] = large.buffers_mb;
}
BENCHMARK(BM_DrawingWindow)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
