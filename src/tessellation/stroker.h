#pragma once
// Turns a path into the triangle mesh of its stroke outline. Vertices and triangles are reported to an
// output step as they are made, so the caller decides what a vertex becomes and where it is stored.
#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include "error.h"
#include "tessellation/path.h"

namespace tessellation {

enum class LineCap { Butt, Square, Round };
enum class LineJoin { Miter, Round, Bevel };

struct StrokeOptions {
    float line_width = 1.0f;
    float tolerance = 0.1f;  // largest distance between a curve or arc and the straight pieces drawn for it
    LineCap start_cap = LineCap::Butt;
    LineCap end_cap = LineCap::Butt;
    LineJoin line_join = LineJoin::Miter;  // at the path's corners; along a curve the outline stays smooth
    float miter_limit = 4.0f;  // miter joins longer than this many half widths become bevels
    friend bool operator==(const StrokeOptions&, const StrokeOptions&) = default;
};

// One vertex of the outline: the outline point is position + normal * half_width. The normal has unit
// length on round and straight edges and is longer at miter and square-cap corners; it is zero at
// vertices that sit on the path itself.
struct StrokeVertex {
    Point position;
    Point normal;
    float half_width;
};

using VertexId = std::uint32_t;
enum class GeometryError { TooManyVertices };
using VertexResult = std::expected<VertexId, GeometryError>;

// What the stroker reports to. begin_geometry comes first; then vertices and triangles (index triples of
// vertices already added); then end_geometry, or abort_geometry when the stroke failed, after which the
// output must drop everything it received since begin_geometry.
template <typename T>
concept StrokeOutput = requires(T& out, const StrokeVertex& vertex, VertexId id) {
    out.begin_geometry();
    { out.add_stroke_vertex(vertex) } -> std::same_as<VertexResult>;
    out.add_triangle(id, id, id);
    out.end_geometry();
    out.abort_geometry();
};

// The flattened polyline of the sub-path being stroked and how far its outline has been made: plain
// values, so a copy of it is a point to go on from.
struct SubPathState {
    // The polyline from point `first` on; the points before it are stroked and no longer kept.
    std::vector<Point> points;
    std::vector<char> corners;  // per point: the path turns a corner there
    std::size_t first = 0;
    // The flattener: where the path is and the direction it arrived in.
    Point current{};
    bool has_current = false;
    Point tangent{};
    bool has_tangent = false;
    Point last{};  // the last point offered, kept or not
    bool last_dropped = false;
    // The outline: made up to the join at point `next_join`, whose incoming body is still open.
    struct Edge {
        VertexId v[3];
        int count;
    };
    bool started = false;  // the start cap is made
    std::size_t next_join = 1;
    Point d_in{};
    float len_in = 0;
    Edge prev_out{};
    float reserved = 0;
    // What the output has received.
    std::size_t vertices = 0;
    std::size_t triangles = 0;

    std::size_t count() const { return first + points.size(); }
};

// Where the stroking of an open path that grows at its end can go on from: the state after all of its
// events but its last segment and its end, which are the only ones a path that grows changes.
struct ResumePoint {
    std::size_t events = 0;  // path events stroked
    PathEvent last_event{};  // the last of them, to tell the path they came from
    StrokeOptions options;
    SubPathState state;
};

// Strokes paths; keeps its scratch memory between calls, so reusing one saves allocations.
class StrokeTessellator {
public:
    // Strokes every sub-path of path. Fails only when the output refuses a vertex; the output has then
    // been aborted. A sub-path without segments yields nothing; one whose points all coincide yields the
    // dot its caps make (nothing for butt caps).
    // When `resume` is given (see can_resume), stroking goes on from it: the output must hold what it had
    // received then and receives the rest, which gives what stroking the whole path would. When
    // `next` is given, it is set to where the path's next growth can go on from (events 0 when it cannot).
    template <StrokeOutput Output>
    Result<> tessellate_path(const Path& path, const StrokeOptions& options, Output& output,
                             const ResumePoint* resume = nullptr, ResumePoint* next = nullptr) {
        return tessellate(path, options, OutputRef(output), resume, next);
    }

    // Type-erased view of an output, so the stroker itself is compiled once.
    class OutputRef {
    public:
        template <StrokeOutput Output>
        requires(!std::same_as<Output, OutputRef>) explicit OutputRef(Output& output)
            : self_(&output),
              begin_([](void* s) { static_cast<Output*>(s)->begin_geometry(); }),
              vertex_([](void* s, const StrokeVertex& v) { return static_cast<Output*>(s)->add_stroke_vertex(v); }),
              triangle_(
                  [](void* s, VertexId a, VertexId b, VertexId c) { static_cast<Output*>(s)->add_triangle(a, b, c); }),
              end_([](void* s) { static_cast<Output*>(s)->end_geometry(); }),
              abort_([](void* s) { static_cast<Output*>(s)->abort_geometry(); }) {}

        void begin_geometry() const { begin_(self_); }
        VertexResult add_stroke_vertex(const StrokeVertex& v) const { return vertex_(self_, v); }
        void add_triangle(VertexId a, VertexId b, VertexId c) const { triangle_(self_, a, b, c); }
        void end_geometry() const { end_(self_); }
        void abort_geometry() const { abort_(self_); }

    private:
        void* self_;
        void (*begin_)(void*);
        VertexResult (*vertex_)(void*, const StrokeVertex&);
        void (*triangle_)(void*, VertexId, VertexId, VertexId);
        void (*end_)(void*);
        void (*abort_)(void*);
    };

private:
    Result<> tessellate(const Path& path, const StrokeOptions& options, OutputRef output, const ResumePoint* resume,
                        ResumePoint* next);

    SubPathState sub_path_;  // the sub-path being stroked; its lists keep their room
};

// Whether stroking `path` with `options` can go on from `at`: the path still starts with the events
// stroked there and has grown from them by a last segment and its end, as an open path.
bool can_resume(const Path& path, const StrokeOptions& options, const ResumePoint& at);

// The outline point of a vertex: position + normal * half_width.
Point outline_point(const StrokeVertex& vertex);

// A ready-made output that appends to a position list and an index list. abort_geometry cuts both lists
// back to what they held at begin_geometry.
class BuffersBuilder {
public:
    using VertexConstructor = Point (*)(const StrokeVertex&);
    static constexpr std::uint64_t max_vertex_count = 4294967295u;

    BuffersBuilder(std::vector<Point>& vertices, std::vector<std::uint32_t>& indices,
                   VertexConstructor make_vertex = outline_point, std::uint64_t max_vertices = max_vertex_count)
        // A vertex id is 32 bits wide: a larger limit would let ids wrap round to earlier vertices.
        : vertices_(vertices),
          indices_(indices),
          make_vertex_(make_vertex),
          max_vertices_(std::min(max_vertices, max_vertex_count)) {}

    void begin_geometry();
    VertexResult add_stroke_vertex(const StrokeVertex& vertex);
    void add_triangle(VertexId a, VertexId b, VertexId c);
    void end_geometry() {}
    void abort_geometry();

private:
    std::vector<Point>& vertices_;
    std::vector<std::uint32_t>& indices_;
    VertexConstructor make_vertex_;
    std::uint64_t max_vertices_;
    std::size_t first_vertex_ = 0;
    std::size_t first_index_ = 0;
};

}  // namespace tessellation
