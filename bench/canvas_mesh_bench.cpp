// The canvas mesh on a drawing of 100,000 strokes of 50 points: the first tessellation of every
// stroke on the workers beside one thread (`vs_one_thread`); culling for a view of about 10,000
// strokes and for the whole drawing, from nothing and for a frame that changed nothing but the
// stroke in progress (`unchanged_vs_full`); assembling every stroke beside a plain copy of the
// bytes it writes (`vs_memcpy`); and the whole mesh step, upload included, on the software
// adapter while a stroke is drawn and while the view pans (`cpu_ms`, the step's own time per
// frame; the pan's also beside a copy of the bytes it writes again); and a pointer move while a
// stroke of 20,000 points is drawn beside one while a stroke of 20 points is (`vs_20_points`).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include <benchmark/benchmark.h>

#include "app/tamsk_app.h"
#include "bench_document.h"
#include "bench_timing.h"

namespace {

constexpr int stroke_count = 100000;

// Zooms of a 1280 x 720 view centred on the drawing, which spans 40,000 units each way: about
// 10,000 strokes in view (argument 0), and all of them (argument 1).
constexpr float view_zooms[] = {0.076f, 0.017f};

TamskApp& app() {
    static std::unique_ptr<TamskApp> a = [] {
        auto made = std::make_unique<TamskApp>();
        made->surface_config.width = 1280;
        made->surface_config.height = 720;
        made->document_state.drop_drawing(hand_drawn_layers(stroke_count, 2, 7, -20000, -20000, 20000, 20000, [](int) {
            return std::array<float, 4>{0.1f, 0.5f, 0.9f, 1};
        }));
        return made;
    }();
    return *a;
}

void set_view(TamskApp& a, std::int64_t view) {
    a.zoom = view_zooms[view];
    a.pan = {640, 360};
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every stroke, marked for tessellation as after opening a document.
std::vector<const Stroke*> every_stroke_dirty(TamskApp& a) {
    std::vector<const Stroke*> all;
    for (const Layer& layer : a.document_state.layers()) {
        for (const Stroke& s : layer.strokes) {
            s.mesh_dirty = true;
            all.push_back(&s);
        }
    }
    return all;
}

// Every stroke tessellated from nothing on the workers; then once on this thread alone.
void BM_FirstTessellation(benchmark::State& state) {
    TamskApp& a = app();
    double on_workers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<const Stroke*> all = every_stroke_dirty(a);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        refresh_stroke_meshes(all, a.canvas_mesh);
        on_workers += seconds_since(start);
    }
    on_workers /= static_cast<double>(state.iterations());

    std::size_t vertices = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const Stroke* s : every_stroke_dirty(a)) {
        refresh_stroke_mesh(*s, a.canvas_mesh);
        vertices += s->cached_vertices.size();
    }
    const double one_thread = seconds_since(start);
    state.SetItemsProcessed(state.iterations() * stroke_count);
    state.counters["workers"] = static_cast<double>(a.canvas_mesh.workers.worker_count());
    state.counters["vertices_per_stroke"] = static_cast<double>(vertices) / stroke_count;
    state.counters["vs_one_thread"] = on_workers / one_thread;
}

// Culling from nothing beside culling a frame whose inputs are the last frame's, as while a
// stroke is drawn, which keeps the committed strokes and checks the stroke in progress alone
// (`unchanged_vs_full`); both with a stroke of 200 points in progress.
void BM_CollectVisibleStrokes(benchmark::State& state) {
    TamskApp& a = app();
    set_view(a, state.range(0));
    Stroke& drawing =
        a.gesture.drag.emplace<BrushDrag>(Stroke({0.9f, 0.2f, 0.1f, 1}, 12, BrushType::Circle)).current_stroke;
    for (int i = 0; i < 200; ++i) drawing.add_point({7.0f * static_cast<float>(i), 0});
    a.rebuild_stroke_index();
    a.collect_visible_strokes();  // the boxes of strokes never seen
    double full = 0, unchanged = 0;
    for (auto _ : state) {
        a.canvas_mesh.culled_from.reset();
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(a.collect_visible_strokes().data());
        full += seconds_since(start);
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(a.collect_visible_strokes().data());
        unchanged += seconds_since(start);
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["ms"] = full * 1e3 / frames;
    state.counters["unchanged_ms"] = unchanged * 1e3 / frames;
    state.counters["unchanged_vs_full"] = unchanged / full;
    state.counters["strokes_drawn"] = static_cast<double>(a.canvas_mesh.draw_list.size());
    a.gesture.drag = std::monostate{};
}

// Assembly of every stroke's cached mesh, each time beside a copy of the bytes it writes, so that
// both see the same machine; the ratio is the median of the pairs'.
void BM_AssembleFrameMesh(benchmark::State& state) {
    TamskApp& a = app();
    set_view(a, state.range(0));
    const std::vector<const Stroke*> draw_list = a.collect_visible_strokes();
    assemble_frame_mesh(draw_list, a.canvas_mesh);  // tessellates what was never drawn
    const FrameMesh& mesh = a.canvas_mesh.frame;
    const std::size_t bytes = mesh.vertices.size() * (sizeof(CanvasVertex) + sizeof(float)) +
                              mesh.indices.size() * sizeof(std::uint32_t);  // vertices, depths, indices
    std::vector<char> from(bytes, 1), to(bytes, 2);
    std::vector<double> vs_memcpy;
    for (auto _ : state) {
        a.canvas_mesh.written.clear();  // as if the first stroke had changed
        auto start = std::chrono::steady_clock::now();
        assemble_frame_mesh(draw_list, a.canvas_mesh);
        benchmark::DoNotOptimize(a.canvas_mesh.frame.vertices.data());
        const double assembling = seconds_since(start);
        start = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        vs_memcpy.push_back(assembling / seconds_since(start));
    }
    state.counters["strokes"] = static_cast<double>(draw_list.size());
    state.counters["vertices"] = static_cast<double>(mesh.vertices.size());
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["vs_memcpy"] = median(vs_memcpy);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// The software adapter for the steps that upload; none when there is no Vulkan.
bool use_software_gpu(TamskApp& a, benchmark::State& state) {
    auto instance = gpu::Instance::create({});
    auto adapter = instance ? instance->request_adapter({.force_fallback_adapter = true}) : std::nullopt;
    auto dq = adapter ? adapter->request_device({}) : Result<std::pair<gpu::Device, gpu::Queue>>(fail("no adapter"));
    if (!dq) {
        state.SkipWithError("no software Vulkan adapter");
        return false;
    }
    a.device = dq->first;
    a.queue = dq->second;
    a.stroke_renderer = StrokeRenderer::create(a.device, gpu::TextureFormat::Bgra8Unorm);
    a.canvas_mesh.written.clear();
    a.canvas_mesh.buffer_limit = 0;
    return true;
}

void release_gpu(TamskApp& a) {
    a.device.poll(gpu::Maintain::Wait);
    a.stroke_renderer = {};
    a.canvas_mesh.written.clear();
    a.queue = {};
    a.device = {};
}

// One mesh step as the frame runs it; the GPU's copy is then waited for outside the timing.
double timed_mesh_step(TamskApp& a, benchmark::State& state) {
    const auto start = std::chrono::steady_clock::now();
    a.update_canvas_mesh();
    const double took = seconds_since(start);
    state.PauseTiming();
    a.queue.submit({a.device.create_command_encoder("Upload").finish()});
    a.device.poll(gpu::Maintain::Wait);
    state.ResumeTiming();
    return took;
}

// A stroke in progress on top of the 10,000-stroke view, one point more every frame.
void BM_MeshStepWhileDrawing(benchmark::State& state) {
    TamskApp& a = app();
    if (!use_software_gpu(a, state)) return;
    set_view(a, 0);
    a.update_canvas_mesh();  // the view's mesh is in the buffers
    Stroke drawing({0.9f, 0.2f, 0.1f, 0.6f}, 12, BrushType::Circle);
    tessellation::Point p{-2000, -1000};
    double step = 0;
    std::int64_t points = 0;
    for (auto _ : state) {
        if (points++ % 200 == 0) a.gesture.drag = BrushDrag{drawing, {}, {}};  // a hand lifts now and then
        p = {p.x + 7, p.y + 3 * std::sin(p.x * 0.01f)};
        std::get<BrushDrag>(a.gesture.drag).current_stroke.add_point(p);
        step += timed_mesh_step(a, state);
    }
    state.counters["cpu_ms"] = step * 1e3 / static_cast<double>(state.iterations());
    state.counters["strokes"] = static_cast<double>(a.canvas_mesh.draw_list.size());
    a.gesture.drag = std::monostate{};
    release_gpu(a);
}

// The 10,000-stroke view moved by a pixel each frame. Strokes that enter or leave the view shift
// every later stroke of the draw list, whose part of the lists is written again: each frame's step
// beside a plain copy of the bytes it wrote (`vs_memcpy_of_rewritten`, the median of the frames
// that wrote any).
void BM_MeshStepWhilePanning(benchmark::State& state) {
    TamskApp& a = app();
    if (!use_software_gpu(a, state)) return;
    set_view(a, 0);
    a.update_canvas_mesh();
    const CanvasMeshWork& work = a.canvas_mesh;
    std::vector<char> from(work.vertex_count * (sizeof(CanvasVertex) + sizeof(float)) +
                               work.index_count * sizeof(std::uint32_t) * 2,
                           1);
    std::vector<char> to(from.size(), 2);
    double step = 0;
    std::int64_t frame = 0;
    std::size_t rewritten = 0;
    std::vector<double> vs_memcpy;
    for (auto _ : state) {
        a.pan[0] = 640.0f + static_cast<float>(frame++ % 8);
        const double took = timed_mesh_step(a, state);
        step += took;
        const std::size_t vertices = work.vertex_count - std::min(work.vertex_count, work.changed_vertex);
        const std::size_t indices = work.index_count - std::min(work.index_count, work.changed_index);
        rewritten += vertices;
        const std::size_t bytes = std::min(
            from.size(), vertices * (sizeof(CanvasVertex) + sizeof(float)) + indices * sizeof(std::uint32_t));
        if (bytes == 0) continue;
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        vs_memcpy.push_back(took / seconds_since(start));
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["cpu_ms"] = step * 1e3 / frames;
    state.counters["vertices_written"] = static_cast<double>(rewritten) / frames;
    state.counters["strokes"] = static_cast<double>(a.canvas_mesh.draw_list.size());
    if (!vs_memcpy.empty()) state.counters["vs_memcpy_of_rewritten"] = median(vs_memcpy);
    release_gpu(a);
}

// A window of its own on the software adapter, an empty drawing, and the brush held down.
struct DrawingApp {
    TamskApp app;
    bool ready = false;
    explicit DrawingApp(benchmark::State& state) {
        app.surface_config.width = 1280;
        app.surface_config.height = 720;
        ready = use_software_gpu(app, state);
    }
    ~DrawingApp() {
        if (ready) release_gpu(app);
    }
    // A scribble that stays in view, about 3 pixels a move.
    static std::array<double, 2> scribble(std::int64_t move) {
        const double t = static_cast<double>(move) * 0.01;
        return {640 + 560 * std::sin(t * 0.71) + 30 * std::sin(t * 17), 360 + 300 * std::sin(t) + 30 * std::cos(t * 13)};
    }
    void press(std::int64_t move) {
        const auto [x, y] = scribble(move);
        app.handle_pointer_move(x, y);
        app.handle_mouse_button(ElementState::Pressed, MouseButton::Left);
    }
    // One pointer move and the frame's mesh step, on the main thread; the GPU's copy is waited
    // for outside the time.
    double move(std::int64_t move) {
        const auto [x, y] = scribble(move);
        const auto start = std::chrono::steady_clock::now();
        app.handle_pointer_move(x, y);
        app.update_canvas_mesh();
        const double took = seconds_since(start);
        app.queue.submit({app.device.create_command_encoder("Upload").finish()});
        app.device.poll(gpu::Maintain::Wait);
        return took;
    }
};

// Each round a move on the long stroke and one on the short, which a new press starts again every
// 20 points.
void BM_PointerMoveWhileDrawing(benchmark::State& state) {
    constexpr std::int64_t long_points = 20000, short_points = 20;
    DrawingApp long_stroke(state), short_stroke(state);
    if (!long_stroke.ready || !short_stroke.ready) return;
    long_stroke.press(0);
    std::int64_t long_move = 1;
    for (; long_move < long_points; ++long_move) {
        const auto [x, y] = DrawingApp::scribble(long_move);
        long_stroke.app.handle_pointer_move(x, y);
        if (long_move % 1000 == 0) long_stroke.app.update_canvas_mesh();
    }
    long_stroke.app.update_canvas_mesh();
    std::int64_t short_move = 0;
    std::vector<double> long_times, short_times, ratios;
    for (auto _ : state) {
        if (short_move % short_points == 0) short_stroke.press(short_move++);  // drops the last one
        const double long_time = long_stroke.move(long_move++);
        const double short_time = short_stroke.move(short_move++);
        long_times.push_back(long_time);
        short_times.push_back(short_time);
        ratios.push_back(long_time / short_time);
    }
    state.counters["long_ms"] = median(long_times) * 1e3;
    state.counters["short_ms"] = median(short_times) * 1e3;
    state.counters["vs_20_points"] = median(ratios);
    state.counters["long_points"] = static_cast<double>(long_stroke.app.stroke_in_progress()->points.size());
}

BENCHMARK(BM_FirstTessellation)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CollectVisibleStrokes)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AssembleFrameMesh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshStepWhileDrawing)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_MeshStepWhilePanning)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_PointerMoveWhileDrawing)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
