#include "app/canvas_mesh.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/tamsk_app.h"
#include "document_manager.h"

namespace {

using tessellation::Point;

// Single-precision constants of the dots: a full turn, and cosine and sine of 60 degrees.
constexpr float full_turn = 6.2831855f;
constexpr float cos60 = 0.49999997f;
constexpr float sin60 = 0.86602545f;
constexpr std::uint32_t circle_dot_segments = 32;

template <typename T>
std::span<const std::uint8_t> byte_span(std::span<const T> items) {
    return {reinterpret_cast<const std::uint8_t*>(items.data()), items.size_bytes()};
}

// Lengths at or below this give the arrowhead no direction.
constexpr float min_arrow_segment = 0.0001f;

// The box of the points; a NaN coordinate takes no part, and no points leave it inverted.
Rect point_box(const std::vector<Point>& points) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    Rect box{inf, inf, -inf, -inf};
    for (const Point& p : points) {
        if (p.x < box.min_x) box.min_x = p.x;
        if (p.y < box.min_y) box.min_y = p.y;
        if (p.x > box.max_x) box.max_x = p.x;
        if (p.y > box.max_y) box.max_y = p.y;
    }
    return box;
}

bool spans_half_pixel(const Rect& box, float half_width, float zoom) {
    return ((box.max_x + half_width) - (box.min_x - half_width)) * zoom >= 0.5f ||
           ((box.max_y + half_width) - (box.min_y - half_width)) * zoom >= 0.5f;
}

void add_dot(const Stroke& stroke, StrokeMesh& mesh) {
    const Point c = stroke.points.front();
    const float r = stroke.width * 0.5f;
    auto& pos = mesh.positions;
    auto& idx = mesh.indices;
    switch (stroke.brush_type) {
        case BrushType::Circle:
            pos.push_back(c);
            for (std::uint32_t i = 0; i < circle_dot_segments; ++i) {
                float t = static_cast<float>(i) * full_turn * 0.03125f;
                pos.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t)});
            }
            for (std::uint32_t i = 1; i <= circle_dot_segments; ++i) {
                idx.insert(idx.end(), {0, i, i % circle_dot_segments + 1});
            }
            break;
        case BrushType::Square:
            pos.insert(pos.end(), {{c.x - r, c.y - r}, {c.x + r, c.y - r}, {c.x + r, c.y + r}, {c.x - r, c.y + r}});
            idx.insert(idx.end(), {0, 1, 2, 0, 2, 3});
            break;
        case BrushType::Triangle:
            pos.insert(pos.end(), {{c.x, c.y - r}, {c.x - r * cos60, c.y + r * sin60}, {c.x + r * cos60, c.y + r * sin60}});
            idx.insert(idx.end(), {0, 1, 2});
            break;
    }
}

// Along the last segment of the raw points: 2 widths beyond the last point, 1.6 widths wide there.
void add_arrowhead(const Stroke& stroke, StrokeMesh& mesh) {
    const Point last = stroke.points.back();
    const Point before = stroke.points[stroke.points.size() - 2];
    const float dx = last.x - before.x, dy = last.y - before.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (!(len > min_arrow_segment)) return;
    const float ux = dx / len, uy = dy / len;
    const float w = stroke.width;
    const auto k = static_cast<std::uint32_t>(mesh.positions.size());
    mesh.positions.insert(mesh.positions.end(), {{last.x + ux * (2 * w), last.y + uy * (2 * w)},
                                                 {last.x - 0.8f * w * uy, last.y + 0.8f * w * ux},
                                                 {last.x + 0.8f * w * uy, last.y - 0.8f * w * ux}});
    mesh.indices.insert(mesh.indices.end(), {k, k + 1, k + 2});
}

// A width or point beyond the float range (a hand-edited document reads one as infinite) gives a
// dot or arrowhead positions that are no numbers: like the stroker, draw nothing for them.
void drop_unless_finite(StrokeMesh& mesh, std::size_t first_position, std::size_t first_index) {
    bool finite = std::all_of(mesh.positions.begin() + static_cast<std::ptrdiff_t>(first_position), mesh.positions.end(),
                              [](const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
    if (finite) return;
    mesh.positions.resize(first_position);
    mesh.indices.resize(first_index);
}

// The frame's index copy is its largest part: blocks of eight with no aliasing let the compiler
// use vector additions.
void offset_indices(const std::uint32_t* __restrict in, std::size_t n, std::uint32_t base,
                    std::uint32_t* __restrict out) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        for (std::size_t k = 0; k < 8; ++k) out[i + k] = in[i + k] + base;
    }
    for (; i < n; ++i) out[i] = in[i] + base;
}

}  // namespace

Rect visible_rect(float width, float height, std::array<float, 2> pan, float zoom) {
    return {(0.0f - pan[0]) / zoom, (0.0f - pan[1]) / zoom, (width - pan[0]) / zoom, (height - pan[1]) / zoom};
}

bool spans_half_pixel(const Stroke& stroke, float zoom) {
    return spans_half_pixel(point_box(stroke.points), stroke.width * 0.5f, zoom);
}

bool in_progress_stroke_visible(const Stroke& stroke, const Rect& visible, float zoom) {
    const Rect box = point_box(stroke.points);
    const float hw = stroke.width * 0.5f;
    const bool meets = box.min_x - hw <= visible.max_x && box.min_y - hw <= visible.max_y &&
                       visible.min_x <= box.max_x + hw && visible.min_y <= box.max_y + hw;
    return meets && spans_half_pixel(box, hw, zoom);
}

tessellation::StrokeOptions stroke_options(const Stroke& stroke) {
    using tessellation::LineCap;
    using tessellation::LineJoin;
    tessellation::StrokeOptions options;
    options.line_width = stroke.width;
    options.tolerance = std::min(std::max(stroke.width * 0.02f, 0.1f), 0.5f);
    LineCap cap = stroke.brush_type == BrushType::Circle   ? LineCap::Round
                  : stroke.brush_type == BrushType::Square ? LineCap::Square
                                                           : LineCap::Butt;
    options.start_cap = cap;
    options.end_cap = cap;
    options.line_join = stroke.brush_type == BrushType::Triangle ? LineJoin::Bevel : LineJoin::Round;
    options.miter_limit = 4.0f;
    return options;
}

void tessellate_stroke(const Stroke& stroke, tessellation::StrokeTessellator& tessellator, StrokeMesh& result,
                       std::uint64_t max_vertices) {
    result.positions.clear();
    result.indices.clear();
    result.positions.reserve(STROKE_MESH_MIN_POSITIONS);
    result.indices.reserve(STROKE_MESH_MIN_INDICES);
    if (stroke.points.empty()) return;
    if (stroke.points.size() == 1) {
        add_dot(stroke, result);
        drop_unless_finite(result, 0, 0);
        return;
    }
    tessellation::BuffersBuilder output(result.positions, result.indices, tessellation::outline_point, max_vertices);
    // A failure is not reported: the output has cut the stroke back to nothing, the arrowhead is
    // still added, and an empty cache makes the next frame that shows the stroke try again.
    (void)tessellator.tessellate_path(stroke.path, stroke_options(stroke), output);
    if (stroke.brush_type == BrushType::Triangle) {
        const std::size_t positions = result.positions.size(), indices = result.indices.size();
        add_arrowhead(stroke, result);
        drop_unless_finite(result, positions, indices);
    }
}

bool refresh_stroke_mesh(Stroke& stroke, CanvasMeshWork& work) {
    if (!stroke.mesh_dirty && !stroke.cached_vertices.empty()) return false;
    tessellate_stroke(stroke, work.tessellator, work.stroke);
    // Copies of exactly the mesh: the scratch lists keep their room for the next stroke instead
    // of every cache holding room for 512 positions.
    stroke.cached_vertices = std::vector<Point>(work.stroke.positions);
    stroke.cached_indices = std::vector<std::uint32_t>(work.stroke.indices);
    stroke.mesh_dirty = false;
    return true;
}

void assemble_frame_mesh(std::span<Stroke* const> draw_list, CanvasMeshWork& work) {
    std::size_t vertex_total = 0, index_total = 0;
    for (Stroke* stroke : draw_list) {
        if (stroke->points.empty()) continue;
        refresh_stroke_mesh(*stroke, work);
        vertex_total += stroke->cached_vertices.size();
        index_total += stroke->cached_indices.size();
    }

    auto& vertices = work.frame.vertices;
    auto& indices = work.frame.indices;
    vertices.clear();
    indices.clear();
    vertices.reserve(std::max(FRAME_MIN_VERTICES, FRAME_VERTICES_PER_STROKE * draw_list.size()));
    indices.reserve(std::max(FRAME_MIN_INDICES, FRAME_INDICES_PER_STROKE * draw_list.size()));
    vertices.resize(vertex_total);
    indices.resize(index_total);

    CanvasVertex* v_out = vertices.data();
    std::uint32_t* i_out = indices.data();
    std::uint32_t base = 0;
    for (const Stroke* stroke : draw_list) {
        if (stroke->points.empty()) continue;
        const std::vector<Point>& positions = stroke->cached_vertices;
        const std::vector<std::uint32_t>& stroke_indices = stroke->cached_indices;
        const auto [r, g, b, a] = stroke->color;
        for (const Point& p : positions) *v_out++ = {{p.x, p.y}, {r, g, b, a}};
        offset_indices(stroke_indices.data(), stroke_indices.size(), base, i_out);
        i_out += stroke_indices.size();
        base += static_cast<std::uint32_t>(positions.size());
    }
}

void upload_canvas_mesh(const gpu::Device& device, const gpu::Queue& queue, StrokeRenderer& renderer,
                        std::span<const CanvasVertex> vertices, std::span<const std::uint32_t> indices) {
    if (vertices.empty()) {
        renderer.index_count = 0;
        return;
    }
    const std::uint64_t vertex_bytes = vertices.size_bytes();
    if (renderer.vertex_buffer_size < vertex_bytes) {
        renderer.vertex_buffer = device.create_buffer(
            {"Vertex Buffer", vertex_bytes * 2, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
        renderer.vertex_buffer_size = vertex_bytes * 2;
    }
    const std::uint64_t index_bytes = indices.size_bytes();
    if (renderer.index_buffer_size < index_bytes) {
        renderer.index_buffer = device.create_buffer(
            {"Index Buffer", index_bytes * 2, gpu::BufferUsage::Index | gpu::BufferUsage::CopyDst});
        renderer.index_buffer_size = index_bytes * 2;
    }
    if (renderer.vertex_buffer) {
        queue.write_buffer(*renderer.vertex_buffer, 0, byte_span(vertices));
    }
    if (renderer.index_buffer && !indices.empty()) {
        queue.write_buffer(*renderer.index_buffer, 0, byte_span(indices));
    }
    renderer.index_count = static_cast<std::uint32_t>(indices.size());
}

const std::vector<Stroke*>& TamskApp::collect_visible_strokes() {
    CanvasMeshWork& work = canvas_mesh;
    work.draw_list.clear();
    const Rect visible = visible_rect(static_cast<float>(surface_config.width),
                                      static_cast<float>(surface_config.height), pan, zoom);
    rebuild_stroke_index();

    // The numbers the index returns, as flags by number: the membership test of a hash set without
    // an allocation per number, read back in number order, which is drawing order.
    std::size_t total = 0;
    for (const Layer& layer : document_state.layers) total += layer.strokes.size();
    std::vector<std::uint8_t>& in_view = work.in_view;
    in_view.assign(total, 0);
    document_state.stroke_index.for_each_item_meeting(visible, [&](std::size_t number) {
        if (number < total) in_view[number] = 1;
    });

    // Hidden layers keep their place in the numbering.
    std::size_t first = 0;
    for (Layer& layer : document_state.layers) {
        const std::size_t count = layer.strokes.size();
        if (layer.visible) {
            const std::uint8_t* flags = in_view.data() + first;
            for (std::size_t i = 0; i < count; ++i) {
                if (!flags[i]) continue;
                Stroke& stroke = layer.strokes[i];
                if (!stroke.points.empty() && spans_half_pixel(stroke, zoom)) work.draw_list.push_back(&stroke);
            }
        }
        first += count;
    }
    if (current_stroke && !current_stroke->points.empty() && in_progress_stroke_visible(*current_stroke, visible, zoom)) {
        work.draw_list.push_back(&*current_stroke);
    }
    return work.draw_list;
}

void TamskApp::update_canvas_mesh() {
    assemble_frame_mesh(collect_visible_strokes(), canvas_mesh);
    upload_canvas_mesh(device, queue, stroke_renderer, canvas_mesh.frame.vertices, canvas_mesh.frame.indices);
}
