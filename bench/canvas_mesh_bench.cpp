// The canvas mesh on a drawing of 100,000 strokes of 50 points: the first tessellation of every
// stroke, and the per-frame work for a view of about 1,000 strokes and for the whole drawing:
// culling, assembling the cached meshes, and the upload on the software adapter. The assembly
// prints its time over that of a plain copy of the same bytes (`vs_memcpy`).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include <benchmark/benchmark.h>

#include "app/tamsk_app.h"

namespace {

constexpr int stroke_count = 100000;

// Zooms of a 1280 x 720 view centred on the drawing, which spans 40,000 units each way: about
// 1,000 strokes in view (argument 0), and all of them (argument 1).
constexpr float view_zooms[] = {0.24f, 0.017f};

// Strokes as a hand draws them, spread over the canvas: 50 points 3 units apart along a slowly
// turning heading, widths 2 to 21, all three tips.
std::vector<Layer> drawn_layers() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> place(-20000, 20000), heading(0, 6.2831855f), turn(-0.3f, 0.3f);
    std::vector<Layer> layers{first_layer(), {1, "Layer 2", true, {}}};
    for (int i = 0; i < stroke_count; ++i) {
        Stroke s({0.1f, 0.5f, 0.9f, 1}, 2 + static_cast<float>(i % 20), static_cast<BrushType>(i % 3));
        tessellation::Point p{place(rng), place(rng)};
        float h = heading(rng);
        for (int k = 0; k < 50; ++k) {
            s.points.push_back(p);
            h += turn(rng);
            p = {p.x + 3 * std::cos(h), p.y + 3 * std::sin(h)};
        }
        s.rebuild_path();
        layers[static_cast<std::size_t>(i % 2)].strokes.push_back(std::move(s));
    }
    return layers;
}

TamskApp& app() {
    static std::unique_ptr<TamskApp> a = [] {
        auto made = std::make_unique<TamskApp>();
        made->surface_config.width = 1280;
        made->surface_config.height = 720;
        made->document_state.layers = drawn_layers();
        made->document_state.index_dirty = true;
        return made;
    }();
    return *a;
}

void set_view(TamskApp& a, const benchmark::State& state) {
    a.zoom = view_zooms[state.range(0)];
    a.pan = {640, 360};
}

// Every stroke of the drawing tessellated from nothing, as after opening a document.
void BM_FirstTessellation(benchmark::State& state) {
    TamskApp& a = app();
    std::size_t vertices = 0;
    for (auto _ : state) {
        vertices = 0;
        for (Layer& layer : a.document_state.layers) {
            for (Stroke& s : layer.strokes) {
                s.mesh_dirty = true;
                refresh_stroke_mesh(s, a.canvas_mesh);
                vertices += s.cached_vertices.size();
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * stroke_count);
    state.counters["vertices_per_stroke"] = static_cast<double>(vertices) / stroke_count;
}

void BM_CollectVisibleStrokes(benchmark::State& state) {
    TamskApp& a = app();
    set_view(a, state);
    a.rebuild_stroke_index();
    for (auto _ : state) benchmark::DoNotOptimize(a.collect_visible_strokes().data());
    state.counters["strokes_drawn"] = static_cast<double>(a.canvas_mesh.draw_list.size());
}

// Assembly of cached meshes, timed against copying the bytes it writes.
void BM_AssembleFrameMesh(benchmark::State& state) {
    TamskApp& a = app();
    set_view(a, state);
    const std::vector<Stroke*> draw_list = a.collect_visible_strokes();
    assemble_frame_mesh(draw_list, a.canvas_mesh);  // tessellates what was never drawn
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        a.canvas_mesh.written.clear();  // as if every stroke had changed
        assemble_frame_mesh(draw_list, a.canvas_mesh);
        benchmark::DoNotOptimize(a.canvas_mesh.frame.vertices.data());
    }
    const double per_frame = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                             static_cast<double>(state.iterations());

    const FrameMesh& mesh = a.canvas_mesh.frame;
    const std::size_t bytes = mesh.vertices.size() * sizeof(CanvasVertex) + mesh.indices.size() * 4;
    std::vector<char> from(bytes, 1), to(bytes);
    double copy = 1e30;
    for (int i = 0; i < 5; ++i) {
        auto t = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        copy = std::min(copy, std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
    }
    state.counters["strokes"] = static_cast<double>(draw_list.size());
    state.counters["vertices"] = static_cast<double>(mesh.vertices.size());
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["vs_memcpy"] = per_frame / copy;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// The whole step as the frame runs it, upload included, on the software adapter; the GPU's copy
// is waited for.
void BM_UpdateCanvasMesh(benchmark::State& state) {
    TamskApp& a = app();
    auto instance = gpu::Instance::create({});
    auto adapter = instance ? instance->request_adapter({.force_fallback_adapter = true}) : std::nullopt;
    auto dq = adapter ? adapter->request_device({}) : Result<std::pair<gpu::Device, gpu::Queue>>(fail("no adapter"));
    if (!dq) {
        state.SkipWithError("no software Vulkan adapter");
        return;
    }
    a.device = dq->first;
    a.queue = dq->second;
    set_view(a, state);
    for (auto _ : state) {
        a.update_canvas_mesh();
        a.queue.submit({a.device.create_command_encoder("Upload").finish()});
        a.device.poll(gpu::Maintain::Wait);
    }
    state.counters["index_count"] = a.stroke_renderer.index_count;
    a.device.poll(gpu::Maintain::Wait);
    a.stroke_renderer.vertex_buffer.reset();
    a.stroke_renderer.index_buffer.reset();
    a.stroke_renderer.vertex_buffer_size = a.stroke_renderer.index_buffer_size = 0;
    a.queue = {};
    a.device = {};
}

BENCHMARK(BM_FirstTessellation)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CollectVisibleStrokes)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AssembleFrameMesh)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
// The whole drawing's gigabyte of mesh takes seconds through the software adapter; the view of
// about 1,000 strokes is what a frame does at work.
BENCHMARK(BM_UpdateCanvasMesh)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
