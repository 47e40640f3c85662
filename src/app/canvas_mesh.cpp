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
#include "platform/freed_memory.h"

namespace {

using tessellation::Point;

template <typename T>
std::span<const std::uint8_t> byte_span(std::span<const T> items) {
    return {reinterpret_cast<const std::uint8_t*>(items.data()), items.size_bytes()};
}

// Widens the box to the points; a NaN coordinate takes no part.
void extend_box(Rect& box, const Point* first, const Point* end) {
    for (const Point* p = first; p != end; ++p) {
        if (p->x < box.min_x) box.min_x = p->x;
        if (p->y < box.min_y) box.min_y = p->y;
        if (p->x > box.max_x) box.max_x = p->x;
        if (p->y > box.max_y) box.max_y = p->y;
    }
}

// The box of the stroke in progress, widened by the points appended since it was last made. A
// list that is not the one it was made of, or that no longer starts and goes on with the same
// points, gets it made anew.
const Rect& growing_box(GrowingBox& cached, const Stroke& stroke) {
    const std::vector<Point>& points = stroke.points.vector();
    const bool grew = cached.points == &points && cached.count > 0 && cached.count <= points.size() &&
                      points.front() == cached.first && points[cached.count - 1] == cached.last;
    if (!grew) {
        cached.box = NO_STROKE_BOXES;
        cached.count = 0;
    }
    extend_box(cached.box, points.data() + cached.count, points.data() + points.size());
    cached.points = &points;
    cached.count = points.size();
    if (!points.empty()) {
        cached.first = points.front();
        cached.last = points.back();
    }
    return cached.box;
}

// The box widened by the stroke's half width, as the index keeps it.
bool spans_half_pixel(const Rect& widened, float zoom) {
    return (widened.max_x - widened.min_x) * zoom >= 0.5f || (widened.max_y - widened.min_y) * zoom >= 0.5f;
}

// The dot's outline as triangles: a disc fans from its centre round the whole rim, the other
// shapes from their first corner.
void add_dot(const Stroke& stroke, StrokeMesh& mesh) {
    const Point c = stroke.points.front();
    const DotShape shape = brush_tip(stroke.brush_type).dot;
    const DotOutline outline = dot_outline(shape, c, stroke.width * 0.5f);
    auto& pos = mesh.positions;
    auto& idx = mesh.indices;
    const auto n = static_cast<std::uint32_t>(outline.count);
    if (shape == DotShape::Disc) {
        pos.push_back(c);
        pos.insert(pos.end(), outline.begin(), outline.end());
        for (std::uint32_t i = 1; i <= n; ++i) idx.insert(idx.end(), {0, i, i % n + 1});
        return;
    }
    pos.insert(pos.end(), outline.begin(), outline.end());
    for (std::uint32_t i = 1; i + 1 < n; ++i) idx.insert(idx.end(), {0, i, i + 1});
}

// Along the last segment of the raw points, not of the smoothed path.
void add_arrowhead(const Stroke& stroke, std::vector<Point>& positions, std::vector<std::uint32_t>& indices) {
    const auto head = arrow_head(stroke.points[stroke.points.size() - 2], stroke.points.back(), stroke.width);
    if (!head) return;
    const auto k = static_cast<std::uint32_t>(positions.size());
    positions.insert(positions.end(), head->begin(), head->end());
    indices.insert(indices.end(), {k, k + 1, k + 2});
}

// A width or point beyond the float range (a hand-edited document reads one as infinite) gives a
// dot or arrowhead positions that are no numbers: like the stroker, draw nothing for them.
void drop_unless_finite(std::vector<Point>& positions, std::vector<std::uint32_t>& indices, std::size_t first_position,
                        std::size_t first_index) {
    bool finite = std::all_of(positions.begin() + static_cast<std::ptrdiff_t>(first_position), positions.end(),
                              [](const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
    if (finite) return;
    positions.resize(first_position);
    indices.resize(first_index);
}

// The arrowhead after the stroked path of a tip that has one, dropped when it is no number.
void end_with_arrowhead(const Stroke& stroke, std::vector<Point>& positions, std::vector<std::uint32_t>& indices) {
    if (!brush_tip(stroke.brush_type).arrow_head) return;
    const std::size_t first_position = positions.size(), first_index = indices.size();
    add_arrowhead(stroke, positions, indices);
    drop_unless_finite(positions, indices, first_position, first_index);
}

// Counts what the stroker makes without keeping it.
struct CountingOutput {
    std::uint64_t vertices = 0;
    std::uint64_t triangles = 0;
    void begin_geometry() {}
    tessellation::VertexResult add_stroke_vertex(const tessellation::StrokeVertex&) {
        return static_cast<tessellation::VertexId>(vertices++);
    }
    void add_triangle(tessellation::VertexId, tessellation::VertexId, tessellation::VertexId) { ++triangles; }
    void end_geometry() {}
    void abort_geometry() {}
};

// Strokes with more points than this get room for their whole mesh before it is made.
constexpr std::size_t large_stroke_events = 4096;
constexpr std::size_t estimate_samples = 16;
constexpr std::size_t estimate_sample_events = 16;  // per 256 events of the path

// What a long path's mesh will hold, from a few pieces spread along it stroked alone: growing the
// lists as they fill would copy them over and over and touch twice their memory, which costs more
// than making the mesh on a machine where memory touched the first time is slow. Room reserved and
// never used is never touched.
std::pair<std::size_t, std::size_t> estimated_mesh(const tessellation::Path& path,
                                                   const tessellation::StrokeOptions& options,
                                                   tessellation::StrokeTessellator& tessellator) {
    const auto& events = path.events();
    const std::size_t segments = events.size() - 2;  // between the Begin and the End
    const std::size_t piece = std::max<std::size_t>(1, segments * estimate_sample_events / 256 / estimate_samples);
    CountingOutput counted;
    std::size_t sampled = 0;
    for (std::size_t s = 0; s < estimate_samples; ++s) {
        const std::size_t from = 1 + s * (segments - piece) / (estimate_samples - 1);
        tessellation::Path part;
        part.reserve(piece + 2);
        part.begin(events[from - 1].to);
        for (std::size_t i = from; i < from + piece; ++i) {
            if (events[i].verb == tessellation::Verb::Line) part.line_to(events[i].to);
            if (events[i].verb == tessellation::Verb::Quadratic) part.quadratic_to(events[i].ctrl, events[i].to);
        }
        part.end(false);
        (void)tessellator.tessellate_path(part, options, counted);
        sampled += piece;
    }
    // A quarter more than the pieces suggest: a stroke whose parts differ seldom outgrows it.
    const double scale = 1.25 * static_cast<double>(segments) / static_cast<double>(sampled);
    return {static_cast<std::size_t>(static_cast<double>(counted.vertices) * scale) + STROKE_MESH_MIN_POSITIONS,
            static_cast<std::size_t>(static_cast<double>(counted.triangles) * 3 * scale) + STROKE_MESH_MIN_INDICES};
}

// The stroke's positions as vertices of its colour. Two vertices are three 16-byte stores: the
// first position with half the colour, the rest of the colour with the second position, and the
// second colour whole.
void write_vertices(const Point* in, std::size_t n, const std::array<float, 4>& color, CanvasVertex* out) {
#if defined(__SSE2__)
    const __m128 head = _mm_setr_ps(0, 0, color[0], color[1]);
    const __m128 middle = _mm_setr_ps(color[2], color[3], 0, 0);
    const __m128 whole = _mm_loadu_ps(color.data());
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        float* o = out[i].position;
        _mm_storeu_ps(o, _mm_loadl_pi(head, reinterpret_cast<const __m64*>(in + i)));
        _mm_storeu_ps(o + 4, _mm_loadh_pi(middle, reinterpret_cast<const __m64*>(in + i + 1)));
        _mm_storeu_ps(o + 8, whole);
    }
    if (i < n) out[i] = {{in[i].x, in[i].y}, {color[0], color[1], color[2], color[3]}};
#else
    const auto [r, g, b, a] = color;
    for (std::size_t i = 0; i < n; ++i) out[i] = {{in[i].x, in[i].y}, {r, g, b, a}};
#endif
}

void fill_depths(float* out, std::size_t n, float depth) {
#if defined(__SSE2__)
    const __m128 d = _mm_set1_ps(depth);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, d);
    for (; i < n; ++i) out[i] = depth;
#else
    std::fill_n(out, n, depth);
#endif
}

// The records from place `first` on into the three lists, each stroke at the depth of its place
// and its indices offset by the vertices before it in its set.
void write_strokes(std::span<const WrittenStroke> records, std::size_t first, std::span<const MeshSet> sets,
                   CanvasVertex* vertices, float* depths, std::uint32_t* indices) {
    // Each stroke's mesh lies somewhere else in the heap: its first lines are asked for a few
    // strokes ahead, while the ones before are written.
    constexpr std::size_t ahead = 4;
    std::size_t set = 0;
    for (std::size_t j = first; j < records.size(); ++j) {
        if (j + ahead < records.size()) {
            const WrittenStroke& next = records[j + ahead];
            __builtin_prefetch(next.positions);
            __builtin_prefetch(next.index_span.narrow ? static_cast<const void*>(next.index_span.narrow)
                                                      : static_cast<const void*>(next.index_span.wide));
        }
        const WrittenStroke& stroke = records[j];
        while (set + 1 < sets.size() && sets[set + 1].first_stroke <= j) ++set;
        const auto base = static_cast<std::uint32_t>(stroke.first_vertex - sets[set].first_vertex);
        write_vertices(stroke.positions, stroke.vertex_count, stroke.color, vertices);
        vertices += stroke.vertex_count;
        fill_depths(depths, stroke.vertex_count, stroke_depth(j));
        depths += stroke.vertex_count;
        stroke.index_span.write_offset(0, stroke.index_span.size, base, indices);
        indices += stroke.index_span.size;
    }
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

bool in_progress_stroke_visible(const Stroke& stroke, const Rect& points, const Rect& visible, float zoom) {
    const Rect box = widened_by_half_width(points, stroke.width);
    return box.meets(visible) && spans_half_pixel(box, zoom);
}

tessellation::StrokeOptions stroke_options(const Stroke& stroke) {
    tessellation::StrokeOptions options;
    options.line_width = stroke.width;
    options.tolerance = std::min(std::max(stroke.width * 0.02f, 0.1f), 0.5f);
    const BrushTip& tip = brush_tip(stroke.brush_type);
    options.start_cap = tip.cap;
    options.end_cap = tip.cap;
    options.line_join = tip.join;
    options.miter_limit = 4.0f;
    return options;
}

void tessellate_stroke(const Stroke& stroke, tessellation::StrokeTessellator& tessellator, StrokeMesh& result,
                       std::uint64_t max_vertices, tessellation::ResumePoint* resume_point) {
    if (resume_point) resume_point->events = 0;
    result.positions.clear();
    result.indices.clear();
    result.positions.reserve(STROKE_MESH_MIN_POSITIONS);
    result.indices.reserve(STROKE_MESH_MIN_INDICES);
    if (stroke.points.empty()) return;
    if (stroke.points.size() == 1) {
        add_dot(stroke, result);
        drop_unless_finite(result.positions, result.indices, 0, 0);
        return;
    }
    const tessellation::StrokeOptions options = stroke_options(stroke);
    if (stroke.path.size() > large_stroke_events) {
        const auto [positions, indices] = estimated_mesh(stroke.path, options, tessellator);
        result.positions.reserve(positions);
        result.indices.reserve(indices);
    }
    tessellation::BuffersBuilder output(result.positions, result.indices, tessellation::outline_point, max_vertices);
    // A failure is not reported: the output has cut the stroke back to nothing, the arrowhead is
    // still added, and an empty cache makes the next frame that shows the stroke try again.
    (void)tessellator.tessellate_path(stroke.path, options, output, nullptr, resume_point);
    end_with_arrowhead(stroke, result.positions, result.indices);
}

std::optional<GrownMesh> grow_stroke_mesh(const Stroke& stroke, tessellation::StrokeTessellator& tessellator,
                                          std::uint64_t max_vertices) {
    const tessellation::ResumePoint* at = stroke.mesh_resume.at.get();
    if (!stroke.mesh_dirty || !at || stroke.points.size() < 2) return std::nullopt;
    const tessellation::StrokeOptions options = stroke_options(stroke);
    const std::size_t kept_vertices = at->state.vertices, kept_indices = at->state.triangles * 3;
    if (stroke.cached_vertices.size() < kept_vertices || stroke.cached_indices.size() < kept_indices ||
        !tessellation::can_resume(stroke.path, options, *at)) {
        return std::nullopt;
    }
    std::vector<Point>& positions = stroke.cached_vertices.mutate();
    std::vector<std::uint32_t>& indices = stroke.cached_indices.mutate_wide();
    positions.resize(kept_vertices);
    indices.resize(kept_indices);
    auto next = std::make_shared<tessellation::ResumePoint>();
    tessellation::BuffersBuilder output(positions, indices, tessellation::outline_point, max_vertices);
    GrownMesh grown{&stroke, kept_vertices, kept_indices};
    if (!tessellator.tessellate_path(stroke.path, options, output, at, next.get())) {
        // As the whole stroke's tessellation would have failed: nothing but the arrowhead.
        positions.clear();
        indices.clear();
        grown.unchanged_vertices = grown.unchanged_indices = 0;
    }
    end_with_arrowhead(stroke, positions, indices);
    stroke.mesh_resume.at = next->events > 0 ? std::move(next) : nullptr;
    stroke.mesh_dirty = false;
    return grown;
}

namespace {

// Below this many strokes to tessellate, waking the workers costs more than it saves.
constexpr std::size_t min_strokes_for_workers = 64;

// Meshes with more positions than this move into the cache as they are instead of being copied.
constexpr std::size_t moved_mesh_positions = 65536;

// Whether the stroke grows at its end, so that its tessellation keeps where the next one can go
// on from: the stroke in progress, or one that already grows. Strokes read from a file or cut by
// the eraser start with no mesh at all.
bool grows(const Stroke& stroke, const CanvasMeshWork& work) {
    return stroke.mesh_dirty && stroke.points.size() >= 2 && (stroke.mesh_resume.at || &stroke == work.in_progress);
}

// The tessellation into the stroke's cache. Copies of exactly the mesh: the scratch lists keep
// their room for the next stroke instead of every cache holding room for 512 positions. A large
// mesh is moved instead: copying it would touch its memory twice, and keeping the room it needed
// would hold that memory for nothing. A stroke that grows keeps where its next tessellation
// can go on from.
void store_tessellation(const Stroke& stroke, tessellation::StrokeTessellator& tessellator, StrokeMesh& scratch,
                        bool growing = false) {
    std::shared_ptr<tessellation::ResumePoint> resume;
    if (growing) resume = std::make_shared<tessellation::ResumePoint>();
    tessellate_stroke(stroke, tessellator, scratch, tessellation::BuffersBuilder::max_vertex_count, resume.get());
    if (scratch.positions.size() > moved_mesh_positions) {
        stroke.cached_vertices = std::exchange(scratch.positions, {});
        stroke.cached_indices = MeshIndices(std::exchange(scratch.indices, {}), stroke.cached_vertices.size());
    } else {
        stroke.cached_vertices = std::vector<Point>(scratch.positions);
        stroke.cached_indices = MeshIndices(scratch.indices, scratch.positions.size());
    }
    stroke.mesh_resume.at = resume && resume->events > 0 ? std::move(resume) : nullptr;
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
    if (stroke.points.empty()) return {{}, {}, stroke.color, 0, 0, nullptr, 0, {}};  // skipped: adds nothing
    WrittenStroke record{stroke.cached_vertices, stroke.cached_indices, stroke.color, 0, 0, nullptr, 0, {}};
    record.positions = record.vertices.data();
    record.vertex_count = record.vertices.size();
    record.index_span = record.indices.span();
    return record;
}

// Below this many, the records a frame drops are dropped on the spot.
constexpr std::size_t records_dropped_in_background = 4096;

// The records from place k on. They may hold the last references to the meshes of strokes that
// New, Open or a view change let go: many of them are freed in the background, as a closed
// drawing is, and their memory given back.
void drop_records_from(std::vector<WrittenStroke>& written, std::size_t k) {
    if (written.size() - k < records_dropped_in_background) {
        written.erase(written.begin() + static_cast<std::ptrdiff_t>(k), written.end());
        return;
    }
    if (k == 0) {
        platform::free_in_background(std::exchange(written, {}));
        return;
    }
    std::vector<WrittenStroke> dropped(std::make_move_iterator(written.begin() + static_cast<std::ptrdiff_t>(k)),
                                       std::make_move_iterator(written.end()));
    written.erase(written.begin() + static_cast<std::ptrdiff_t>(k), written.end());
    platform::free_in_background(std::move(dropped));
}

// Strokes past k that only moved in the draw list, as when a pan brings a few strokes into view
// and takes a few out, keep their records: made anew, each would cost a reference count up
// on each of its lists and one down on the old record's, with a cache miss apiece.
void renew_records_from(std::span<const Stroke* const> draw_list, std::size_t k, CanvasMeshWork& work) {
    std::vector<WrittenStroke>& written = work.written;
    std::vector<WrittenStroke>& renewed = work.renewed;
    renewed.clear();
    constexpr std::size_t looked_ahead = 8;  // strokes that left the view between two that stay
    std::size_t next = k;
    for (std::size_t j = k; j < draw_list.size(); ++j) {
        const Stroke& stroke = *draw_list[j];
        const std::size_t end = std::min(written.size(), next + looked_ahead);
        std::size_t found = next;
        while (found < end && !writes_same_bytes(stroke, written[found])) ++found;
        if (found < end) {
            renewed.push_back(std::move(written[found]));
            next = found + 1;
        } else {
            renewed.push_back(record_of(stroke));
        }
    }
    drop_records_from(written, k);  // what was not kept
    written.insert(written.end(), std::make_move_iterator(renewed.begin()), std::make_move_iterator(renewed.end()));
    renewed.clear();
}

// Lays the records from place k on into the frame lists after those before k, opening a set
// wherever the next stroke would take the current one past the buffer limit. Whatever a vertex
// carries is written here and only from k on, so it must follow from the stroke's record and its
// place in the draw list alone.
void lay_out_from(CanvasMeshWork& work, std::size_t k) {
    std::vector<WrittenStroke>& written = work.written;
    std::vector<MeshSet>& sets = work.sets;
    while (!sets.empty() && sets.back().first_stroke >= k) sets.pop_back();
    const std::size_t v0 = k == 0 ? 0 : written[k - 1].first_vertex + written[k - 1].vertex_count;
    const std::size_t i0 = k == 0 ? 0 : written[k - 1].first_index + written[k - 1].index_span.size;
    std::size_t vertex_total = v0, index_total = i0;
    for (std::size_t j = k; j < written.size(); ++j) {
        vertex_total += written[j].vertex_count;
        index_total += written[j].index_span.size;
    }

    auto& vertices = work.frame.vertices;
    auto& depths = work.frame.depths;
    auto& indices = work.frame.indices;
    vertices.reserve(std::max(FRAME_MIN_VERTICES, FRAME_VERTICES_PER_STROKE * written.size()));
    depths.reserve(vertices.capacity());
    indices.reserve(std::max(FRAME_MIN_INDICES, FRAME_INDICES_PER_STROKE * written.size()));
    // After the lists gave their room back, what lies before v0 stays unwritten: never touched,
    // it takes no memory.
    vertices.resize(vertex_total);
    depths.resize(vertex_total);
    indices.resize(index_total);
    work.vertex_count = vertex_total;
    work.index_count = index_total;
    work.held_vertex = std::min(work.held_vertex, v0);
    work.held_index = std::min(work.held_index, i0);
    work.changed_vertex = v0;
    work.changed_index = i0;

    constexpr std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t limit = work.buffer_limit > 0 ? work.buffer_limit : unlimited;
    // A set's indices count from its first vertex in 32 bits.
    const std::uint64_t max_set_vertices = std::min<std::uint64_t>(limit / sizeof(CanvasVertex), 0xffffffffu);
    const std::uint64_t max_set_indices = limit / sizeof(std::uint32_t);

    std::size_t v = v0, i = i0;
    for (std::size_t j = k; j < written.size(); ++j) {
        WrittenStroke& stroke = written[j];
        const std::size_t nv = stroke.vertex_count, ni = stroke.index_span.size;
        if (sets.empty()) {
            sets.push_back({j, v, i});
        } else {
            const MeshSet& set = sets.back();
            const bool fits = v + nv - set.first_vertex <= max_set_vertices && i + ni - set.first_index <= max_set_indices;
            if (!fits && set.first_stroke < j) sets.push_back({j, v, i});
        }
        stroke.first_vertex = v;
        stroke.first_index = i;
        v += nv;
        i += ni;
    }
    write_strokes(written, k, sets, vertices.data() + v0, depths.data() + v0, indices.data() + i0);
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
        const std::size_t end_vertex = last ? work.vertex_count : sets[s + 1].first_vertex;
        const std::size_t end_index = last ? work.index_count : sets[s + 1].first_index;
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

// The lists are the frame's alone: once the buffers hold them, their room goes back.
void release_frame_lists(CanvasMeshWork& work) {
    // Large lists live in pages of their own and go back whole; what else the view dropped goes
    // back from the background.
    const bool held = work.frame.vertices.capacity() > 0 || work.frame.indices.capacity() > 0;
    work.frame = FrameMesh{};
    if (held) platform::give_back_freed_memory_in_background();
    work.held_vertex = work.held_index = std::numeric_limits<std::size_t>::max();
}

// A set whose buffer must grow is written whole into the new one: lays out again, from its first
// stroke, the sets the lists no longer hold.
void lay_out_sets_to_grow(StrokeRenderer& renderer, CanvasMeshWork& work) {
    if (renderer.more_buffers.size() + 1 < work.sets.size()) renderer.more_buffers.resize(work.sets.size() - 1);
    for (std::size_t s = 0; s < work.sets.size(); ++s) {
        const MeshSet& set = work.sets[s];
        if (set.first_vertex >= work.held_vertex && set.first_index >= work.held_index) return;
        const bool last = s + 1 == work.sets.size();
        const std::size_t vertices = (last ? work.vertex_count : work.sets[s + 1].first_vertex) - set.first_vertex;
        const std::size_t indices = (last ? work.index_count : work.sets[s + 1].first_index) - set.first_index;
        const BufferSlots slots = slots_of(renderer, s);
        if (slots.vertex_buffer_size < vertices * sizeof(CanvasVertex) ||
            slots.stroke_depth_buffer_size < vertices * sizeof(float) ||
            slots.index_buffer_size < indices * sizeof(std::uint32_t)) {
            lay_out_from(work, set.first_stroke);
            return;
        }
    }
}

}  // namespace

bool refresh_stroke_mesh(const Stroke& stroke, CanvasMeshWork& work) {
    if (!stroke.mesh_dirty && !stroke.cached_vertices.empty()) return false;
    if (std::optional<GrownMesh> grown = grow_stroke_mesh(stroke, work.tessellator)) {
        work.grown = *grown;
        return true;
    }
    store_tessellation(stroke, work.tessellator, work.stroke, grows(stroke, work));
    return true;
}

void settle_stroke_mesh(const Stroke& stroke, CanvasMeshWork& work) {
    if (stroke.mesh_resume.at) refresh_stroke_mesh(stroke, work);
    stroke.mesh_resume = {};
    stroke.cached_indices.narrow_to_fit(stroke.cached_vertices.size());
}

void refresh_stroke_meshes(std::span<const Stroke* const> strokes, CanvasMeshWork& work) {
    std::vector<const Stroke*>& todo = work.to_tessellate;
    todo.clear();
    work.grown = {};
    for (const Stroke* stroke : strokes) {
        if (!needs_tessellation(*stroke)) continue;
        // The stroke in progress goes on from its last tessellation, here, as nothing else does.
        if (grows(*stroke, work) && refresh_stroke_mesh(*stroke, work)) continue;
        todo.push_back(stroke);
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
    work.unchanged_places = std::min(work.unchanged_places, k);
    if (k == n && n == written.size()) {
        work.changed_vertex = work.vertex_count;
        work.changed_index = work.index_count;
        return;
    }
    renew_records_from(draw_list, k, work);
    lay_out_from(work, k);
}

void upload_canvas_mesh(const gpu::Device& device, const gpu::Queue& queue, StrokeRenderer& renderer,
                        CanvasMeshWork& work) {
    if (work.vertex_count == 0) {
        renderer.index_count = 0;
        for (MeshBuffers& more : renderer.more_buffers) more.index_count = 0;
        release_frame_lists(work);
        return;
    }
    lay_out_sets_to_grow(renderer, work);
    // A refusal lowers the limit below what was refused and splits the mesh again; it ends,
    // since sets of one stroke are never split further.
    while (std::optional<std::uint64_t> refused = upload_sets(device, queue, renderer, work)) {
        work.buffer_limit = std::max<std::uint64_t>(*refused / 2, sizeof(CanvasVertex));
        lay_out_from(work, 0);
        work.unchanged_places = 0;  // a stroke no buffer holds may now be left out
    }
    // Large lists go back once a frame has nothing new to upload. Smaller ones stay: a pan writes
    // them again every few frames, and fresh pages cost a fault each, more than the writing.
    const std::size_t held_bytes = work.frame.vertices.capacity() * sizeof(CanvasVertex) +
                                   work.frame.depths.capacity() * sizeof(float) +
                                   work.frame.indices.capacity() * sizeof(std::uint32_t);
    const bool unchanged = work.changed_vertex >= work.vertex_count && work.changed_index >= work.index_count;
    if (unchanged && held_bytes >= work.kept_list_bytes) release_frame_lists(work);
}

std::vector<IndexRange> committed_index_ranges(const CanvasMeshWork& work, std::size_t first_place) {
    std::vector<IndexRange> ranges;
    const std::vector<MeshSet>& sets = work.sets;
    for (std::size_t s = 0; s < sets.size(); ++s) {
        const bool last = s + 1 == sets.size();
        const std::size_t end_place = last ? work.written.size() : sets[s + 1].first_stroke;
        if (end_place <= first_place) continue;
        const std::size_t end_index = last ? work.index_count : sets[s + 1].first_index;
        const std::size_t from =
            first_place > sets[s].first_stroke ? work.written[first_place].first_index : sets[s].first_index;
        if (from >= end_index) continue;
        ranges.push_back({s, static_cast<std::uint32_t>(from - sets[s].first_index),
                          static_cast<std::uint32_t>(end_index - from)});
    }
    return ranges;
}

void upload_stroke_in_progress(const gpu::Device& device, const gpu::Queue& queue, StrokeRenderer& renderer,
                               CanvasMeshWork& work, const Stroke* stroke, std::size_t place,
                               std::size_t first_vertex, std::size_t first_index) {
    MeshBuffers& buffers = renderer.progress;
    FrameMesh& mesh = work.progress;
    if (!stroke || stroke->points.empty()) {
        buffers.index_count = 0;
        return;
    }
    if (place != work.progress_place) first_vertex = first_index = 0;  // its depth changed
    work.progress_place = place;
    const std::size_t nv = stroke->cached_vertices.size(), ni = stroke->cached_indices.size();
    first_vertex = std::min({first_vertex, nv, mesh.vertices.size()});
    first_index = std::min({first_index, ni, mesh.indices.size()});
    mesh.vertices.resize(nv);
    mesh.depths.resize(nv);
    mesh.indices.resize(ni);
    write_vertices(stroke->cached_vertices.data() + first_vertex, nv - first_vertex, stroke->color,
                   mesh.vertices.data() + first_vertex);
    std::fill(mesh.depths.begin() + static_cast<std::ptrdiff_t>(first_vertex), mesh.depths.end(), stroke_depth(place));
    stroke->cached_indices.write_offset(first_index, ni - first_index, 0, mesh.indices.data() + first_index);
    work.progress_changed_vertex = first_vertex;
    if (nv == 0) {
        buffers.index_count = 0;
        return;
    }
    const BufferRoom vertex_room = make_room(device, work, buffers.vertex_buffer, buffers.vertex_buffer_size,
                                             nv * sizeof(CanvasVertex), "Stroke In Progress Vertex Buffer",
                                             gpu::BufferUsage::Vertex);
    const BufferRoom depth_room =
        make_room(device, work, buffers.stroke_depth_buffer, buffers.stroke_depth_buffer_size, nv * sizeof(float),
                  "Stroke In Progress Depth Buffer", gpu::BufferUsage::Vertex);
    const BufferRoom index_room = make_room(device, work, buffers.index_buffer, buffers.index_buffer_size,
                                            ni * sizeof(std::uint32_t), "Stroke In Progress Index Buffer",
                                            gpu::BufferUsage::Index);
    if (vertex_room == BufferRoom::Refused || depth_room == BufferRoom::Refused || index_room == BufferRoom::Refused) {
        buffers = MeshBuffers{};  // a stroke larger than any buffer the device makes is not drawn
        return;
    }
    const bool whole = vertex_room == BufferRoom::Made || depth_room == BufferRoom::Made;
    const std::size_t from_vertex = whole ? 0 : first_vertex;
    const std::size_t from_index = index_room == BufferRoom::Made ? 0 : first_index;
    write_from(queue, *buffers.vertex_buffer, mesh.vertices, 0, from_vertex, nv);
    write_from(queue, *buffers.stroke_depth_buffer, mesh.depths, 0, from_vertex, nv);
    write_from(queue, *buffers.index_buffer, mesh.indices, 0, from_index, ni);
    buffers.index_count = static_cast<std::uint32_t>(ni);
}

namespace {

void note_culling_inputs(const DocumentState& state, const Rect& visible, float zoom, CullingInputs& inputs) {
    inputs.visible = visible;
    inputs.zoom = zoom;
    inputs.index = state.stroke_index().revision();
    inputs.layers.clear();
    for (const Layer& layer : state.layers()) {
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
    for (const Layer& layer : state.layers()) total += layer.strokes.size();
    std::vector<std::uint8_t>& in_view = work.in_view;
    in_view.assign(total, 0);
    state.stroke_index().for_each_item_meeting(visible, [&](std::size_t number) {
        if (number < total) in_view[number] = 1;
    });

    // Hidden layers keep their place in the numbering.
    std::size_t first = 0;
    for (const Layer& layer : state.layers()) {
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
                if (spans_half_pixel(state.stroke_boxes()[first + i], zoom)) work.draw_list.push_back(&stroke);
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
        current && !current->points.empty() &&
        in_progress_stroke_visible(*current, growing_box(work.progress_box, *current), visible, zoom)) {
        work.draw_list.push_back(current);
    }
    return work.draw_list;
}

void TamskApp::update_canvas_mesh() {
    CanvasMeshWork& work = canvas_mesh;
    if (work.buffer_limit == 0 && device.core) work.buffer_limit = device.max_buffer_size();
    const std::vector<const Stroke*>& draw_list = collect_visible_strokes();
    const std::size_t committed = work.committed_drawn;
    assemble_frame_mesh(std::span(draw_list).first(committed), work);
    upload_canvas_mesh(device, queue, stroke_renderer, work);
    const Stroke* in_progress = draw_list.size() > committed ? draw_list.back() : nullptr;
    // The lists hold the stroke's mesh as the last frame wrote it: a refresh that went on from its
    // last tessellation changed only the end; one that tessellated it anew, all of it; none, nothing.
    std::size_t first_vertex = 0, first_index = 0;
    if (in_progress) {
        work.in_progress = in_progress;
        work.grown = {};
        if (!refresh_stroke_mesh(*in_progress, work)) {
            if (work.progress_written == in_progress) first_vertex = first_index = SIZE_MAX;
        } else if (work.grown.stroke == in_progress && work.progress_written == in_progress) {
            first_vertex = work.grown.unchanged_vertices;
            first_index = work.grown.unchanged_indices;
        }
        work.in_progress = nullptr;
    }
    upload_stroke_in_progress(device, queue, stroke_renderer, work, in_progress, committed, first_vertex, first_index);
    work.progress_written = in_progress;
}
