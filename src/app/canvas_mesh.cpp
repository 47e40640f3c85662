#include "app/canvas_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The box widened by the stroke's half width, as the index keeps it.
bool spans_half_pixel(const Rect& widened, float zoom) {
    return (widened.max_x - widened.min_x) * zoom >= 0.5f || (widened.max_y - widened.min_y) * zoom >= 0.5f;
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

// The stroke's positions as vertices of its colour. A vertex is written as two stores, the
// position with half the colour and the rest of the colour, rather than one per float.
void write_vertices(const Point* in, std::size_t n, const std::array<float, 4>& color, CanvasVertex* out) {
#if defined(__SSE2__)
    const __m128 head = _mm_setr_ps(0, 0, color[0], color[1]);
    std::uint64_t tail;
    std::memcpy(&tail, &color[2], sizeof tail);
    for (std::size_t i = 0; i < n; ++i) {
        _mm_storeu_ps(out[i].position, _mm_loadl_pi(head, reinterpret_cast<const __m64*>(in + i)));
        std::memcpy(&out[i].color[2], &tail, sizeof tail);
    }
#else
    const auto [r, g, b, a] = color;
    for (std::size_t i = 0; i < n; ++i) out[i] = {{in[i].x, in[i].y}, {r, g, b, a}};
#endif
}

}  // namespace

Rect visible_rect(float width, float height, std::array<float, 2> pan, float zoom) {
    return {(0.0f - pan[0]) / zoom, (0.0f - pan[1]) / zoom, (width - pan[0]) / zoom, (height - pan[1]) / zoom};
}

bool spans_half_pixel(const Stroke& stroke, float zoom) {
    return spans_half_pixel(stroke_box(stroke), zoom);
}

bool in_progress_stroke_visible(const Stroke& stroke, const Rect& visible, float zoom) {
    const Rect box = stroke_box(stroke);
    return box.meets(visible) && spans_half_pixel(box, zoom);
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

namespace {

// Below this many strokes to tessellate, waking the workers costs more than it saves.
constexpr std::size_t min_strokes_for_workers = 64;

// The tessellation into the stroke's cache. Copies of exactly the mesh: the scratch lists keep
// their room for the next stroke instead of every cache holding room for 512 positions.
void store_tessellation(const Stroke& stroke, tessellation::StrokeTessellator& tessellator, StrokeMesh& scratch) {
    tessellate_stroke(stroke, tessellator, scratch);
    stroke.cached_vertices = std::vector<Point>(scratch.positions);
    stroke.cached_indices = std::vector<std::uint32_t>(scratch.indices);
    stroke.mesh_dirty = false;
}

bool needs_tessellation(const Stroke& stroke) {
    return !stroke.points.empty() && (stroke.mesh_dirty || stroke.cached_vertices.empty());
}

// Whether the buffers already hold the stroke's bytes as `written` says, told without reading
// the caches themselves: a clean cache, shared with the record, in the same colour.
bool unchanged_since_written(const Stroke& stroke, const WrittenStroke& written) {
    return !stroke.mesh_dirty && stroke.cached_vertices.shares_with(written.vertices) &&
           stroke.cached_indices.shares_with(written.indices) && stroke.color == written.color;
}

// The same once the caches are up to date, also for meshes that hold nothing.
bool writes_same_bytes(const Stroke& stroke, const WrittenStroke& written) {
    auto same = [](const auto& a, const auto& b) { return a.shares_with(b) || (a.empty() && b.empty()); };
    if (stroke.points.empty() || stroke.cached_vertices.empty()) return written.vertices.empty();
    return same(stroke.cached_vertices, written.vertices) && same(stroke.cached_indices, written.indices) &&
           stroke.color == written.color;
}

WrittenStroke record_of(const Stroke& stroke) {
    if (stroke.points.empty()) return {{}, {}, stroke.color, 0, 0};  // skipped: adds nothing
    return {stroke.cached_vertices, stroke.cached_indices, stroke.color, 0, 0};
}

// Lays the records from place k on into the frame lists after those before k, opening a set
// wherever the next stroke would take the current one past the buffer limit. Whatever a vertex
// carries is written here and only from k on, so it must follow from the stroke's record and its
// place in the draw list alone.
void lay_out_from(CanvasMeshWork& work, std::size_t k) {
    std::vector<WrittenStroke>& written = work.written;
    std::vector<MeshSet>& sets = work.sets;
    while (!sets.empty() && sets.back().first_stroke >= k) sets.pop_back();
    const std::size_t v0 = k == 0 ? 0 : written[k - 1].first_vertex + written[k - 1].vertices.size();
    const std::size_t i0 = k == 0 ? 0 : written[k - 1].first_index + written[k - 1].indices.size();
    std::size_t vertex_total = v0, index_total = i0;
    for (std::size_t j = k; j < written.size(); ++j) {
        vertex_total += written[j].vertices.size();
        index_total += written[j].indices.size();
    }

    auto& vertices = work.frame.vertices;
    auto& depths = work.frame.depths;
    auto& indices = work.frame.indices;
    vertices.reserve(std::max(FRAME_MIN_VERTICES, FRAME_VERTICES_PER_STROKE * written.size()));
    depths.reserve(vertices.capacity());
    indices.reserve(std::max(FRAME_MIN_INDICES, FRAME_INDICES_PER_STROKE * written.size()));
    vertices.resize(vertex_total);
    depths.resize(vertex_total);
    indices.resize(index_total);
    work.changed_vertex = v0;
    work.changed_index = i0;

    constexpr std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t limit = work.buffer_limit > 0 ? work.buffer_limit : unlimited;
    // A set's indices count from its first vertex in 32 bits.
    const std::uint64_t max_set_vertices = std::min<std::uint64_t>(limit / sizeof(CanvasVertex), 0xffffffffu);
    const std::uint64_t max_set_indices = limit / sizeof(std::uint32_t);

    CanvasVertex* v_out = vertices.data() + v0;
    float* d_out = depths.data() + v0;
    std::uint32_t* i_out = indices.data() + i0;
    std::size_t v = v0, i = i0;
    for (std::size_t j = k; j < written.size(); ++j) {
        WrittenStroke& stroke = written[j];
        const std::size_t nv = stroke.vertices.size(), ni = stroke.indices.size();
        if (sets.empty()) {
            sets.push_back({j, v, i});
        } else {
            const MeshSet& set = sets.back();
            const bool fits = v + nv - set.first_vertex <= max_set_vertices && i + ni - set.first_index <= max_set_indices;
            if (!fits && set.first_stroke < j) sets.push_back({j, v, i});
        }
        const auto base = static_cast<std::uint32_t>(v - sets.back().first_vertex);
        stroke.first_vertex = v;
        stroke.first_index = i;
        write_vertices(stroke.vertices.data(), nv, stroke.color, v_out);
        v_out += nv;
        d_out = std::fill_n(d_out, nv, stroke_depth(j));
        offset_indices(stroke.indices.data(), ni, base, i_out);
        i_out += ni;
        v += nv;
        i += ni;
    }
}

// The renderer's buffers for one set: its own fields for the first, the further pairs after.
struct BufferSlots {
    std::optional<gpu::Buffer>& vertex_buffer;
    std::uint64_t& vertex_buffer_size;
    std::optional<gpu::Buffer>& stroke_depth_buffer;
    std::uint64_t& stroke_depth_buffer_size;
    std::optional<gpu::Buffer>& index_buffer;
    std::uint64_t& index_buffer_size;
    std::uint32_t& index_count;
};

BufferSlots slots_of(StrokeRenderer& renderer, std::size_t set) {
    if (set == 0) {
        return {renderer.vertex_buffer,       renderer.vertex_buffer_size, renderer.stroke_depth_buffer,
                renderer.stroke_depth_buffer_size, renderer.index_buffer,  renderer.index_buffer_size,
                renderer.index_count};
    }
    MeshBuffers& more = renderer.more_buffers[set - 1];
    return {more.vertex_buffer, more.vertex_buffer_size, more.stroke_depth_buffer, more.stroke_depth_buffer_size,
            more.index_buffer,  more.index_buffer_size,  more.index_count};
}

enum class BufferRoom { Kept, Made, Refused };

// A buffer of at least `need` bytes: the one there is, or a new one of twice the need within
// the limit, or of the need alone when the device refuses that much.
BufferRoom make_room(const gpu::Device& device, const CanvasMeshWork& work, std::optional<gpu::Buffer>& buffer,
                     std::uint64_t& size, std::uint64_t need, const char* label, std::uint32_t usage) {
    if (size >= need) return BufferRoom::Kept;
    if (work.buffer_limit > 0 && need > work.buffer_limit) return BufferRoom::Refused;
    std::uint64_t request = work.buffer_limit > 0 ? std::min(need * 2, work.buffer_limit) : need * 2;
    gpu::Buffer made = work.make_buffer(device, {label, request, usage | gpu::BufferUsage::CopyDst});
    if (!made.valid() && request > need) {
        request = need;
        made = work.make_buffer(device, {label, request, usage | gpu::BufferUsage::CopyDst});
    }
    if (!made.valid()) return BufferRoom::Refused;
    buffer = std::move(made);
    size = request;
    return BufferRoom::Made;
}

template <typename T, typename A>
void write_from(const gpu::Queue& queue, const gpu::Buffer& buffer, const std::vector<T, A>& items,
                std::size_t set_first, std::size_t from, std::size_t end) {
    if (from >= end) return;
    const std::span<const T> part(items.data() + from, end - from);
    queue.write_buffer(buffer, (from - set_first) * sizeof(T), byte_span(part));
}

// Writes every set; the size in bytes of a buffer that a set of several strokes could not get.
std::optional<std::uint64_t> upload_sets(const gpu::Device& device, const gpu::Queue& queue, StrokeRenderer& renderer,
                                         CanvasMeshWork& work) {
    const auto& vertices = work.frame.vertices;
    const auto& depths = work.frame.depths;
    const auto& indices = work.frame.indices;
    const std::vector<MeshSet>& sets = work.sets;
    if (renderer.more_buffers.size() + 1 < sets.size()) renderer.more_buffers.resize(sets.size() - 1);
    for (std::size_t s = 0; s < sets.size(); ++s) {
        const MeshSet& set = sets[s];
        const bool last = s + 1 == sets.size();
        const std::size_t end_vertex = last ? vertices.size() : sets[s + 1].first_vertex;
        const std::size_t end_index = last ? indices.size() : sets[s + 1].first_index;
        const std::size_t end_stroke = last ? work.written.size() : sets[s + 1].first_stroke;
        BufferSlots slots = slots_of(renderer, s);
        const std::uint64_t vertex_need = (end_vertex - set.first_vertex) * sizeof(CanvasVertex);
        const std::uint64_t index_need = (end_index - set.first_index) * sizeof(std::uint32_t);
        const BufferRoom vertex_room = make_room(device, work, slots.vertex_buffer, slots.vertex_buffer_size,
                                                 vertex_need, "Vertex Buffer", gpu::BufferUsage::Vertex);
        // A sixth of the vertices' bytes: it fits wherever they do.
        const BufferRoom depth_room =
            vertex_room == BufferRoom::Refused
                ? BufferRoom::Refused
                : make_room(device, work, slots.stroke_depth_buffer, slots.stroke_depth_buffer_size,
                            (end_vertex - set.first_vertex) * sizeof(float), "Stroke Depth Buffer",
                            gpu::BufferUsage::Vertex);
        const BufferRoom index_room =
            depth_room == BufferRoom::Refused
                ? BufferRoom::Refused
                : make_room(device, work, slots.index_buffer, slots.index_buffer_size, index_need, "Index Buffer",
                            gpu::BufferUsage::Index);
        if (vertex_room == BufferRoom::Refused || depth_room == BufferRoom::Refused ||
            index_room == BufferRoom::Refused) {
            if (end_stroke - set.first_stroke > 1) return std::max(vertex_need, index_need);
            // One stroke larger than any buffer the device makes: drawn from nothing, and the
            // pair is made anew, whole, once it fits.
            slots.vertex_buffer.reset();
            slots.stroke_depth_buffer.reset();
            slots.index_buffer.reset();
            slots.vertex_buffer_size = slots.stroke_depth_buffer_size = slots.index_buffer_size = 0;
            slots.index_count = 0;
            continue;
        }
        if (slots.vertex_buffer) {
            const std::size_t from = vertex_room == BufferRoom::Made ? set.first_vertex
                                                                     : std::max(set.first_vertex, work.changed_vertex);
            write_from(queue, *slots.vertex_buffer, vertices, set.first_vertex, from, end_vertex);
        }
        if (slots.stroke_depth_buffer) {
            const std::size_t from = depth_room == BufferRoom::Made ? set.first_vertex
                                                                    : std::max(set.first_vertex, work.changed_vertex);
            write_from(queue, *slots.stroke_depth_buffer, depths, set.first_vertex, from, end_vertex);
        }
        if (slots.index_buffer) {
            const std::size_t from = index_room == BufferRoom::Made ? set.first_index
                                                                    : std::max(set.first_index, work.changed_index);
            write_from(queue, *slots.index_buffer, indices, set.first_index, from, end_index);
        }
        slots.index_count = static_cast<std::uint32_t>(end_index - set.first_index);
    }
    for (std::size_t s = std::max<std::size_t>(sets.size(), 1); s <= renderer.more_buffers.size(); ++s) {
        renderer.more_buffers[s - 1].index_count = 0;
    }
    return std::nullopt;
}

}  // namespace

bool refresh_stroke_mesh(const Stroke& stroke, CanvasMeshWork& work) {
    if (!stroke.mesh_dirty && !stroke.cached_vertices.empty()) return false;
    store_tessellation(stroke, work.tessellator, work.stroke);
    return true;
}

void refresh_stroke_meshes(std::span<const Stroke* const> strokes, CanvasMeshWork& work) {
    std::vector<const Stroke*>& todo = work.to_tessellate;
    todo.clear();
    for (const Stroke* stroke : strokes) {
        if (needs_tessellation(*stroke)) todo.push_back(stroke);
    }
    if (todo.size() < min_strokes_for_workers) {
        for (const Stroke* stroke : todo) store_tessellation(*stroke, work.tessellator, work.stroke);
        return;
    }
    // Each stroke is its own work: the workers share nothing but the list.
    work.worker_scratch.resize(work.workers.worker_count() - 1);
    work.workers.for_each(todo.size(), [&](std::size_t item, std::size_t worker) {
        if (worker == 0) {
            store_tessellation(*todo[item], work.tessellator, work.stroke);
        } else {
            CanvasMeshWork::WorkerScratch& scratch = work.worker_scratch[worker - 1];
            store_tessellation(*todo[item], scratch.tessellator, scratch.stroke);
        }
    });
}

void assemble_frame_mesh(std::span<const Stroke* const> draw_list, CanvasMeshWork& work) {
    std::vector<WrittenStroke>& written = work.written;
    const std::size_t n = draw_list.size();
    const std::size_t common = std::min(n, written.size());
    std::size_t k = 0;
    while (k < common && unchanged_since_written(*draw_list[k], written[k])) ++k;
    refresh_stroke_meshes(draw_list.subspan(k), work);
    while (k < common && writes_same_bytes(*draw_list[k], written[k])) ++k;
    if (k == n && n == written.size()) {
        work.changed_vertex = work.frame.vertices.size();
        work.changed_index = work.frame.indices.size();
        return;
    }
    written.erase(written.begin() + static_cast<std::ptrdiff_t>(k), written.end());
    for (std::size_t j = k; j < n; ++j) written.push_back(record_of(*draw_list[j]));
    lay_out_from(work, k);
}

void upload_canvas_mesh(const gpu::Device& device, const gpu::Queue& queue, StrokeRenderer& renderer,
                        CanvasMeshWork& work) {
    if (work.frame.vertices.empty()) {
        renderer.index_count = 0;
        for (MeshBuffers& more : renderer.more_buffers) more.index_count = 0;
        return;
    }
    // A refusal lowers the limit below what was refused and splits the mesh again; it ends,
    // since sets of one stroke are never split further.
    while (std::optional<std::uint64_t> refused = upload_sets(device, queue, renderer, work)) {
        work.buffer_limit = std::max<std::uint64_t>(*refused / 2, sizeof(CanvasVertex));
        lay_out_from(work, 0);
    }
}

namespace {

void note_culling_inputs(const DocumentState& state, const Rect& visible, float zoom, CullingInputs& inputs) {
    inputs.visible = visible;
    inputs.zoom = zoom;
    inputs.index = state.stroke_index.revision();
    inputs.layers.clear();
    for (const Layer& layer : state.layers) {
        inputs.layers.push_back(layer.visible);
        inputs.layers.push_back(layer.strokes.chunk_count());
        for (std::size_t c = 0; c < layer.strokes.chunk_count(); ++c) {
            const std::span<const Stroke> strokes = layer.strokes.chunk(c);
            inputs.layers.push_back(reinterpret_cast<std::uintptr_t>(strokes.data()));
            inputs.layers.push_back(strokes.size());
        }
    }
}

// The committed strokes of the draw list, from a clean index.
void cull_committed_strokes(const DocumentState& state, const Rect& visible, float zoom, CanvasMeshWork& work) {
    work.draw_list.clear();
    // The numbers the index returns, as flags by number: the membership test of a hash set without
    // an allocation per number, read back in number order, which is drawing order.
    std::size_t total = 0;
    for (const Layer& layer : state.layers) total += layer.strokes.size();
    std::vector<std::uint8_t>& in_view = work.in_view;
    in_view.assign(total, 0);
    state.stroke_index.for_each_item_meeting(visible, [&](std::size_t number) {
        if (number < total) in_view[number] = 1;
    });

    // Hidden layers keep their place in the numbering.
    std::size_t first = 0;
    for (const Layer& layer : state.layers) {
        if (!layer.visible) {
            first += layer.strokes.size();
            continue;
        }
        for (std::size_t c = 0; c < layer.strokes.chunk_count(); ++c) {
            const std::span<const Stroke> strokes = layer.strokes.chunk(c);
            const std::uint8_t* flags = in_view.data() + first;
            for (std::size_t i = 0; i < strokes.size(); ++i) {
                if (!flags[i]) continue;
                const Stroke& stroke = strokes[i];
                // A stroke without points has an inverted box, which spans nothing.
                if (spans_half_pixel(state.stroke_boxes[first + i], zoom)) work.draw_list.push_back(&stroke);
            }
            first += strokes.size();
        }
    }
    work.committed_drawn = work.draw_list.size();
}

}  // namespace

// While the user draws, nothing but the stroke in progress changes from frame to frame: the
// committed strokes are culled again only when something they are culled from differs.
const std::vector<const Stroke*>& TamskApp::collect_visible_strokes() {
    CanvasMeshWork& work = canvas_mesh;
    const Rect visible = visible_rect(static_cast<float>(surface_config.width),
                                      static_cast<float>(surface_config.height), pan, zoom);
    rebuild_stroke_index();
    note_culling_inputs(document_state, visible, zoom, work.frame_inputs);
    if (work.culled_from != work.frame_inputs) {
        cull_committed_strokes(document_state, visible, zoom, work);
        work.culled_from = work.frame_inputs;
    }
    work.draw_list.resize(work.committed_drawn);
    if (const Stroke* current = stroke_in_progress();
        current && !current->points.empty() && in_progress_stroke_visible(*current, visible, zoom)) {
        work.draw_list.push_back(current);
    }
    return work.draw_list;
}

void TamskApp::update_canvas_mesh() {
    CanvasMeshWork& work = canvas_mesh;
    if (work.buffer_limit == 0 && device.core) work.buffer_limit = device.max_buffer_size();
    assemble_frame_mesh(collect_visible_strokes(), work);
    upload_canvas_mesh(device, queue, stroke_renderer, work);
}
