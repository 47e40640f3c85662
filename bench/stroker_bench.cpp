// Stroker throughput on hand-drawn-like strokes: one 200-point stroke per brush and width, and a load of
// 10,000 such strokes as when a document opens; and a stroke of 1,000,000 points into its cache
// beside as many points in strokes of 50 (`vs_50_point_strokes`, per point).
#include <chrono>
#include <cmath>
#include <random>

#include <malloc.h>

#include <benchmark/benchmark.h>

#include "app/canvas_mesh.h"
#include "bench_timing.h"
#include "tessellation/stroker.h"

namespace {

using tessellation::LineCap;
using tessellation::LineJoin;
using tessellation::Point;

// A wandering hand-drawn line: points about 3 units apart, smoothed the way strokes are.
tessellation::Path drawn_stroke(int points, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> wobble(0.0f, 0.12f);
    std::vector<Point> p{{0, 0}};
    float heading = 0, turn = 0;
    for (int i = 1; i < points; ++i) {
        turn = 0.8f * turn + wobble(rng);
        heading += turn;
        p.push_back({p.back().x + 3.0f * std::cos(heading), p.back().y + 3.0f * std::sin(heading)});
    }
    tessellation::Path path;
    path.begin(p[0]);
    for (int k = 1; k + 1 < points; ++k) {
        path.quadratic_to(p[k], {(p[k].x + p[k + 1].x) * 0.5f, (p[k].y + p[k + 1].y) * 0.5f});
    }
    path.line_to(p.back());
    path.end(false);
    return path;
}

// The options strokes are drawn with, by brush: 0 circle, 1 square, 2 triangle.
tessellation::StrokeOptions brush_options(int brush, float width) {
    tessellation::StrokeOptions o;
    o.line_width = width;
    o.tolerance = std::min(std::max(width * 0.02f, 0.1f), 0.5f);
    o.start_cap = o.end_cap = brush == 0 ? LineCap::Round : brush == 1 ? LineCap::Square : LineCap::Butt;
    o.line_join = brush == 2 ? LineJoin::Bevel : LineJoin::Round;
    return o;
}

void BM_Stroke200Points(benchmark::State& state) {
    const auto path = drawn_stroke(200, 1);
    const auto options = brush_options(static_cast<int>(state.range(0)), static_cast<float>(state.range(1)));
    tessellation::StrokeTessellator tessellator;
    std::vector<Point> vertices;
    std::vector<std::uint32_t> indices;
    vertices.reserve(512);
    indices.reserve(1024);
    for (auto _ : state) {
        vertices.clear();
        indices.clear();
        tessellation::BuffersBuilder out(vertices, indices);
        benchmark::DoNotOptimize(tessellator.tessellate_path(path, options, out));
        benchmark::DoNotOptimize(vertices.data());
    }
    state.counters["vertices"] = static_cast<double>(vertices.size());
    state.counters["triangles"] = static_cast<double>(indices.size() / 3);
    state.counters["ns_per_vertex"] =
        benchmark::Counter(static_cast<double>(vertices.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["points_per_s"] = benchmark::Counter(200, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Stroke200Points)
    ->ArgNames({"brush", "width"})
    ->ArgsProduct({{0, 1, 2}, {1, 10, 100}})
    ->Unit(benchmark::kMicrosecond);

// 10,000 different strokes, each into its own fresh lists as a document load does.
void BM_Stroke10000Strokes(benchmark::State& state) {
    std::vector<tessellation::Path> paths;
    for (unsigned i = 0; i < 10000; ++i) paths.push_back(drawn_stroke(200, i));
    const auto options = brush_options(0, 8);
    tessellation::StrokeTessellator tessellator;
    std::size_t total = 0;
    for (auto _ : state) {
        total = 0;
        for (const auto& path : paths) {
            std::vector<Point> vertices;
            std::vector<std::uint32_t> indices;
            vertices.reserve(512);
            indices.reserve(1024);
            tessellation::BuffersBuilder out(vertices, indices);
            benchmark::DoNotOptimize(tessellator.tessellate_path(path, options, out));
            total += vertices.size();
        }
    }
    state.counters["vertices"] = static_cast<double>(total);
    state.counters["ns_per_vertex"] = benchmark::Counter(
        static_cast<double>(total), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Stroke10000Strokes)->Unit(benchmark::kMillisecond);

// A stroke of the hand-drawn kind with `points` points, as the document reader makes it.
Stroke drawn_stroke_of(int points, unsigned seed, BrushType tip) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> wobble(0.0f, 0.12f);
    Stroke s({0, 0, 0, 1}, 2 + static_cast<float>(seed % 20), tip);
    std::vector<Point> p;
    p.reserve(static_cast<std::size_t>(points));
    float x = 0, y = 0, heading = 0, turn = 0;
    for (int i = 0; i < points; ++i) {
        p.push_back({x, y});
        turn = 0.8f * turn + wobble(rng);
        heading += turn;
        x += 3.0f * std::cos(heading);
        y += 3.0f * std::sin(heading);
    }
    s.points = std::move(p);
    s.rebuild_path();
    return s;
}

// Each round tessellates both into empty caches, as the first frame after an open does. Their
// earlier caches are freed and the heap handed back first, so that neither writes into memory a
// previous round warmed: a document's caches are new memory.
void BM_LongStrokePerPoint(benchmark::State& state) {
    constexpr int long_points = 1000000, short_points = 50;
    const auto tip = static_cast<BrushType>(state.range(0));
    Stroke long_stroke = drawn_stroke_of(long_points, 7, tip);
    std::vector<Stroke> short_strokes;
    for (unsigned i = 0; i < long_points / short_points; ++i) short_strokes.push_back(drawn_stroke_of(short_points, i, tip));
    auto empty_cache = [](const Stroke& s) {
        s.cached_vertices = {};
        s.cached_indices = {};
        s.mesh_dirty = true;
    };
    CanvasMeshWork work;
    std::vector<double> ratios;
    double long_seconds = 0, short_seconds = 0;
    for (auto _ : state) {
        empty_cache(long_stroke);
        for (const Stroke& s : short_strokes) empty_cache(s);
        malloc_trim(0);
        const double one = seconds([&] { refresh_stroke_mesh(long_stroke, work); });
        malloc_trim(0);
        const double many = seconds([&] {
            for (const Stroke& s : short_strokes) refresh_stroke_mesh(s, work);
        });
        long_seconds += one;
        short_seconds += many;
        ratios.push_back(one / many);
    }
    const double rounds = static_cast<double>(state.iterations());
    state.counters["long_ns_per_point"] = long_seconds / rounds / long_points * 1e9;
    state.counters["short_ns_per_point"] = short_seconds / rounds / long_points * 1e9;
    state.counters["vs_50_point_strokes"] = median(ratios);
    state.counters["long_vertices"] = static_cast<double>(long_stroke.cached_vertices.size());
}
BENCHMARK(BM_LongStrokePerPoint)->ArgName("tip")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
