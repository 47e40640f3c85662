#include "tessellation/stroker.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessellation {
namespace {

// Coordinates and widths beyond this are treated as garbage: keeping inputs this small keeps every sum,
// product and square the stroker forms finite in single precision.
constexpr float max_coordinate = 1e15f;
constexpr float default_tolerance = 0.1f;
constexpr float default_miter_limit = 4.0f;
constexpr int max_arc_segments = 128;  // per half turn
constexpr int max_flatten_depth = 10;  // at most 1024 pieces per curve

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator-(Point a) { return {-a.x, -a.y}; }
Point operator*(Point a, float k) { return {a.x * k, a.y * k}; }
float dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
float cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
Point perp(Point d) { return {-d.y, d.x}; }  // d turned a quarter towards +y
Point mid(Point a, Point b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }

bool usable(Point p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) <= max_coordinate &&
           std::fabs(p.y) <= max_coordinate;
}

// The vertices across one end of a segment's body, from its +normal side to its -normal side. A middle
// vertex on the path is present where a join or cap fans from the path point, so that no vertex lies in
// the middle of another triangle's edge (which would leave hairline cracks after rasterisation).
struct Edge {
    VertexId v[3];
    int count;
};

struct Join {
    Edge in;
    Edge out;
    float reserved;  // length of the outgoing segment that the join's inner corner uses up
};

// Strokes flattened sub-paths into one output.
class Emitter {
public:
    Emitter(StrokeTessellator::OutputRef out, const StrokeOptions& options, float half_width, float tolerance)
        : out_(out), options_(options), hw_(half_width) {
        // Arcs and the miters that stand in for them may stray half the tolerance from the ideal outline;
        // flattening and point merging use the rest.
        arc_tolerance_ = tolerance * 0.5f;
        float c = std::clamp(1.0f - arc_tolerance_ / hw_, -1.0f, 1.0f);
        arc_step_ = std::max(2.0f * std::acos(c), std::numbers::pi_v<float> / max_arc_segments);
        float smooth = 1.0f + arc_tolerance_ / hw_;
        smooth_limit_ = smooth * smooth;
        float limit =
            std::isfinite(options.miter_limit) ? std::clamp(options.miter_limit, 1.0f, 1e6f) : default_miter_limit;
        miter_limit_sq_ = limit * limit;
    }

    bool failed() const { return failed_; }

    void stroke_dot(Point p) {
        if (options_.start_cap == LineCap::Butt && options_.end_cap == LineCap::Butt) return;
        Point d{1.0f, 0.0f};
        Edge start = cap(p, d, options_.start_cap, true);
        Edge end = cap(p, d, options_.end_cap, false);
        if (options_.start_cap == LineCap::Square || options_.end_cap == LineCap::Square) body(start, end);
    }

    void stroke_polyline(const std::vector<Point>& pts, const std::vector<char>& corners, bool closed) {
        const std::size_t m = pts.size();
        auto segment = [&](std::size_t i, Point& dir) {
            Point v = pts[(i + 1) % m] - pts[i];
            float len = std::sqrt(dot(v, v));
            dir = v * (1.0f / len);
            return len;
        };
        Point d_in, d_out;
        float len_in = segment(0, d_in);
        Edge prev_out;
        Edge first_in{};
        float reserved = 0.0f;
        float closing_reserved = 0.0f;
        if (closed) {
            Point d_last;
            float len_last = segment(m - 1, d_last);
            Join j = join(pts[0], d_last, d_in, len_last, len_in, corners[0]);
            first_in = j.in;
            prev_out = j.out;
            reserved = j.reserved;
            closing_reserved = j.reserved;
        } else {
            prev_out = cap(pts[0], d_in, options_.start_cap, true);
        }
        const std::size_t last_join = closed ? m - 1 : m - 2;
        for (std::size_t k = 1; k <= last_join && !failed_; ++k) {
            float len_out = segment(k, d_out);
            float room_out = len_out - (k == m - 1 ? closing_reserved : 0.0f);
            Join j = join(pts[k], d_in, d_out, len_in - reserved, room_out, corners[k]);
            body(prev_out, j.in);
            prev_out = j.out;
            reserved = j.reserved;
            d_in = d_out;
            len_in = len_out;
        }
        if (failed_) return;
        body(prev_out, closed ? first_in : cap(pts[m - 1], d_in, options_.end_cap, false));
    }

private:
    VertexId vertex(Point position, Point normal) {
        if (failed_) return 0;
        auto id = out_.add_stroke_vertex({position, normal, hw_});
        if (!id) {
            failed_ = true;
            return 0;
        }
        return *id;
    }

    void triangle(VertexId a, VertexId b, VertexId c) {
        if (!failed_) out_.add_triangle(a, b, c);
    }

    int arc_segments(float angle) const { return std::max(1, static_cast<int>(std::ceil(angle / arc_step_))); }

    // Fans triangles from `centre` over an arc around p from normal `from` turned by `angle` (signed,
    // towards +y first for positive), from vertex `first` to vertex `last`.
    void arc_fan(VertexId centre, Point p, Point from, float angle, VertexId first, VertexId last) {
        int n = arc_segments(std::fabs(angle));
        float step = angle / static_cast<float>(n);
        float c = std::cos(step), s = std::sin(step);
        Point v = from;
        VertexId prev = first;
        for (int i = 1; i < n; ++i) {
            v = {v.x * c - v.y * s, v.x * s + v.y * c};
            VertexId next = vertex(p, v);
            triangle(centre, prev, next);
            prev = next;
        }
        triangle(centre, prev, last);
    }

    // The end of the first or last segment, with its cap; d points along the path.
    Edge cap(Point p, Point d, LineCap kind, bool start) {
        Point n = perp(d);
        if (kind == LineCap::Square) {
            Point back = start ? -d : d;
            return Edge{{vertex(p, n + back), vertex(p, -n + back), 0}, 2};
        }
        VertexId left = vertex(p, n);
        VertexId right = vertex(p, -n);
        if (kind == LineCap::Round) {
            arc_fan(left, p, n, start ? std::numbers::pi_v<float> : -std::numbers::pi_v<float>, left, right);
        }
        return Edge{{left, right, 0}, 2};
    }

    // The join at p between the segments arriving along d_in and leaving along d_out. room_in and
    // room_out are how much of the two segments the join may use without meeting the neighbouring joins.
    // Away from the path's corners the polyline follows a smooth curve, whose outline is round.
    Join join(Point p, Point d_in, Point d_out, float room_in, float room_out, bool corner) {
        const LineJoin kind = corner ? options_.line_join : LineJoin::Round;
        Point n_in = perp(d_in), n_out = perp(d_out);
        float sin_turn = cross(d_in, d_out);
        float cos_turn = dot(d_in, d_out);
        float side = sin_turn > 0.0f ? -1.0f : 1.0f;  // the outer side, as a multiple of the normals
        float one_plus_cos = 1.0f + cos_turn;
        auto turn_angle = [&] { return std::atan2(std::fabs(sin_turn), cos_turn); };
        bool miter_fits = kind == LineJoin::Miter && 2.0f <= miter_limit_sq_ * one_plus_cos;
        auto order = [side](VertexId outer, VertexId inner) {
            return side > 0.0f ? Edge{{outer, inner, 0}, 2} : Edge{{inner, outer, 0}, 2};
        };

        // Where both segments are long enough, the inner sides meet at one corner and the bodies do not
        // overlap. The corner of each body must also reach past the other body's inner end corner.
        if (one_plus_cos > 1e-6f) {
            float tan_half = std::fabs(sin_turn) / one_plus_cos;
            float need = hw_ * std::max(tan_half, std::fabs(sin_turn));
            if (need <= room_in && need <= room_out) {
                Point miter = (n_in + n_out) * (1.0f / one_plus_cos);
                VertexId inner = vertex(p, miter * -side);
                if (miter_fits || 2.0f <= smooth_limit_ * one_plus_cos) {
                    // A miter, or a turn so slight that the miter is within tolerance of the round or
                    // bevelled outline: the bodies simply continue into each other.
                    Edge e = order(vertex(p, miter * side), inner);
                    return {e, e, need};
                }
                VertexId o_in = vertex(p, n_in * side);
                VertexId o_out = vertex(p, n_out * side);
                outer_join(kind, inner, p, n_in * side, turn_angle() * -side, o_in, o_out);
                return {order(o_in, inner), order(o_out, inner), need};
            }
        }

        // Short segments or a hairpin: each body ends square at p and the join fans from p. The bodies
        // overlap on the inner side, which is never a gap.
        VertexId centre = vertex(p, {0.0f, 0.0f});
        VertexId l_in = vertex(p, n_in), r_in = vertex(p, -n_in);
        VertexId l_out = vertex(p, n_out), r_out = vertex(p, -n_out);
        VertexId o_in = side > 0.0f ? l_in : r_in;
        VertexId o_out = side > 0.0f ? l_out : r_out;
        if (miter_fits) {
            VertexId tip = vertex(p, (n_in + n_out) * (side / one_plus_cos));
            triangle(centre, o_in, tip);
            triangle(centre, tip, o_out);
        } else {
            outer_join(kind, centre, p, n_in * side, turn_angle() * -side, o_in, o_out);
        }
        if (!corner) {
            // A smooth curve turning this tightly sweeps its whole width around p: past the centre of the
            // turn the inner side fans out too.
            VertexId i_in = side > 0.0f ? r_in : l_in;
            VertexId i_out = side > 0.0f ? r_out : l_out;
            arc_fan(centre, p, n_in * -side, turn_angle() * -side, i_in, i_out);
        }
        return {Edge{{l_in, centre, r_in}, 3}, Edge{{l_out, centre, r_out}, 3}, 0.0f};
    }

    void outer_join(LineJoin kind, VertexId centre, Point p, Point from, float angle, VertexId o_in, VertexId o_out) {
        if (kind == LineJoin::Round) {
            arc_fan(centre, p, from, angle, o_in, o_out);
        } else {
            triangle(centre, o_in, o_out);
        }
    }

    // Triangulates a segment's body between its start and end edges: a convex polygon, fanned from a
    // middle vertex where there is one so that every triangle edge is a whole polygon edge.
    void body(const Edge& s, const Edge& e) {
        if (failed_) return;
        VertexId sl = s.v[0], sr = s.v[s.count - 1];
        VertexId el = e.v[0], er = e.v[e.count - 1];
        if (s.count == 3) {
            VertexId c = s.v[1];
            triangle(c, sr, er);
            if (e.count == 3) {
                triangle(c, er, e.v[1]);
                triangle(c, e.v[1], el);
            } else {
                triangle(c, er, el);
            }
            triangle(c, el, sl);
        } else if (e.count == 3) {
            VertexId c = e.v[1];
            triangle(c, el, sl);
            triangle(c, sl, sr);
            triangle(c, sr, er);
        } else {
            triangle(sl, sr, er);
            triangle(sl, er, el);
        }
    }

    StrokeTessellator::OutputRef out_;
    const StrokeOptions& options_;
    float hw_;
    float arc_tolerance_;
    float arc_step_;
    float smooth_limit_;
    float miter_limit_sq_;
    bool failed_ = false;
};

// Collects one sub-path as a polyline: curves flattened, points closer than the merge distance dropped,
// unusable points skipped. Each point is flagged as a corner where the path's direction jumps; elsewhere
// the path is smooth and its polyline is joined round whatever the line join, since joins belong to the
// path's corners, not to the pieces a curve is cut into.
class Flattener {
public:
    Flattener(std::vector<Point>& points, std::vector<char>& corners, float tolerance, float half_width)
        : points_(points), corners_(corners) {
        // Pieces of a curve stay within half the tolerance of it. The pieces at the ends of a sub-path
        // also follow the curve's end direction closely, since the caps are square to them and a wide cap
        // would swing far out for a small error. (Where a curve is tighter than the half width, the
        // inner side folds over itself; there the fold's far edge may stand out by up to about
        // sqrt(tolerance * half width / 4), which only shows where the fold reaches past the rest of the
        // stroke, next to a butt or square end. Cutting finer for it would multiply the vertices of wide
        // strokes.)
        float flat = tolerance * 0.5f;
        flat_sq_16_ = 16.0f * flat * flat;
        sin_end_ = std::min(tolerance / (4.0f * half_width), 1.0f);
        merge_ = tolerance * 0.25f;
        // The points next to the ends carry the end directions: only points far closer than that merge.
        end_merge_ = tolerance / 64.0f;
    }

    void begin(Point p) {
        points_.clear();
        corners_.clear();
        has_current_ = false;
        has_tangent_ = false;
        last_dropped_ = false;
        line_to(p, false);
    }

    // last: this segment ends the sub-path.
    void line_to(Point p, bool last) {
        if (!usable(p)) return;
        if (has_current_) turn_to(p - current_);
        current_ = p;
        has_current_ = true;
        push(p, last);
    }

    void quadratic_to(Point ctrl, Point to, bool last) {
        if (!has_current_ || !usable(ctrl) || !usable(to)) return line_to(to, last);
        Point start = current_;
        bool first = points_.size() == 1;  // nothing drawn yet: this curve starts the sub-path's outline
        turn_to(ctrl == start ? to - start : ctrl - start);
        Point u = ctrl - start, v = to - ctrl;
        float lu = std::sqrt(dot(u, u)), lv = std::sqrt(dot(v, v));
        if (dot(u, v) < 0.0f && std::fabs(cross(u, v)) <= 1e-6f * lu * lv) {
            // The curve runs out along a line and back: it stops dead at the turning point, which is a
            // corner like any other.
            Point turn = start + u * (lu / (lu + lv));  // where the curve's speed drops to zero
            subdivide(start, mid(start, turn), turn, 0, first, false);
            if (!points_.empty()) corners_.back() = 1;
            subdivide(turn, mid(turn, to), to, 0, false, last);
        } else {
            subdivide(start, ctrl, to, 0, first, last);
        }
        Point end = ctrl == to ? to - start : to - ctrl;
        float len = std::sqrt(dot(end, end));
        if (len > 0.0f) tangent_ = end * (1.0f / len);
        current_ = to;
    }

    // Finishes the sub-path; returns false when it has no usable point.
    bool finish(bool closed) {
        if (points_.empty()) return false;
        if (last_dropped_) {
            // Keep the sub-path's true end point in place of the last kept one.
            while (points_.size() >= 2 && near(points_[points_.size() - 2], last_, merge_)) pop();
            if (points_.size() >= 2) points_.back() = last_;
        }
        if (closed) {
            // The closing line, where there is one, meets the path at two corners.
            bool implicit_line = true;
            while (points_.size() >= 2 && near(points_.front(), points_.back(), merge_)) {
                pop();
                implicit_line = false;
            }
            corners_[0] = 1;
            if (implicit_line) corners_.back() = 1;
        }
        return true;
    }

private:
    static bool near(Point a, Point b, float distance) {
        Point d = a - b;
        return dot(d, d) <= distance * distance;
    }

    void pop() {
        points_.pop_back();
        corners_.pop_back();
    }

    // Notes the direction the path leaves the current point in; a jump from the direction it arrived in
    // makes the current point (or the kept point it merged into) a corner.
    void turn_to(Point direction) {
        float len = std::sqrt(dot(direction, direction));
        if (!(len > 0.0f)) return;  // a segment without length keeps the direction
        Point d = direction * (1.0f / len);
        if (has_tangent_ && dot(d, tangent_) < 1.0f - 1e-6f && !points_.empty()) corners_.back() = 1;
        tangent_ = d;
        has_tangent_ = true;
    }

    void push(Point p, bool end) {
        last_ = p;
        bool next_to_end = points_.size() == 1 || end;
        last_dropped_ = !points_.empty() && near(points_.back(), p, next_to_end ? end_merge_ : merge_);
        if (!last_dropped_) {
            points_.push_back(p);
            corners_.push_back(0);
        }
    }

    // The direction `tangent` at an end of a piece is within the end-direction limit of its chord.
    bool leans_little(Point tangent, Point chord) const {
        return std::fabs(cross(tangent, chord)) <= sin_end_ * std::sqrt(dot(tangent, tangent) * dot(chord, chord));
    }

    // first / last: the piece starts / ends the sub-path.
    void subdivide(Point a, Point c, Point b, int depth, bool first, bool last) {
        Point dd = a - c * 2.0f + b;
        bool done = dot(dd, dd) <= flat_sq_16_ && (!first || leans_little(c - a, b - a)) &&
                    (!last || leans_little(b - c, b - a));
        if (done || depth >= max_flatten_depth || (near(a, c, end_merge_ * 0.5f) && near(c, b, end_merge_ * 0.5f))) {
            push(b, last);
            return;
        }
        Point ac = mid(a, c), cb = mid(c, b), m = mid(ac, cb);
        subdivide(a, ac, m, depth + 1, first, false);
        subdivide(m, cb, b, depth + 1, false, last);
    }

    std::vector<Point>& points_;
    std::vector<char>& corners_;
    float flat_sq_16_;
    float sin_end_;
    float merge_;
    float end_merge_;
    Point current_{};
    bool has_current_ = false;
    Point tangent_{};
    bool has_tangent_ = false;
    Point last_{};
    bool last_dropped_ = false;
};

}  // namespace

Result<> StrokeTessellator::tessellate(const Path& path, const StrokeOptions& options, OutputRef output) {
    output.begin_geometry();
    // Nothing to draw for a width that is not a positive number (or too small to halve).
    float width = options.line_width;
    float hw = std::isfinite(width) ? std::min(width, max_coordinate) * 0.5f : 0.0f;
    if (!(hw > 0.0f)) {
        output.end_geometry();
        return {};
    }
    float tolerance =
        std::isfinite(options.tolerance) && options.tolerance > 0.0f ? options.tolerance : default_tolerance;
    Emitter emitter(output, options, hw, tolerance);
    Flattener flattener(points_, corners_, tolerance, hw);

    const auto& events = path.events();
    std::size_t i = 0;
    while (i < events.size() && !emitter.failed()) {
        if (events[i].verb != Verb::Begin) {  // a segment outside any sub-path: nothing to attach it to
            ++i;
            continue;
        }
        flattener.begin(events[i].to);
        bool has_segments = false;
        bool closed = false;
        for (++i; i < events.size() && events[i].verb != Verb::Begin; ++i) {
            const PathEvent& e = events[i];
            if (e.verb == Verb::End) {
                closed = e.closed;
                ++i;
                break;
            }
            has_segments = true;
            bool last = i + 1 == events.size() || events[i + 1].verb == Verb::Begin || events[i + 1].verb == Verb::End;
            if (e.verb == Verb::Line) {
                flattener.line_to(e.to, last);
            } else {
                flattener.quadratic_to(e.ctrl, e.to, last);
            }
        }
        if (!flattener.finish(closed) || !has_segments) continue;
        if (points_.size() == 1) {
            emitter.stroke_dot(points_[0]);
        } else {
            emitter.stroke_polyline(points_, corners_, closed);
        }
    }
    if (emitter.failed()) {
        output.abort_geometry();
        return fail("Too many vertices in the stroke mesh");
    }
    output.end_geometry();
    return {};
}

Point outline_point(const StrokeVertex& vertex) {
    return {vertex.position.x + vertex.normal.x * vertex.half_width,
            vertex.position.y + vertex.normal.y * vertex.half_width};
}

void BuffersBuilder::begin_geometry() {
    first_vertex_ = vertices_.size();
    first_index_ = indices_.size();
}

VertexResult BuffersBuilder::add_stroke_vertex(const StrokeVertex& vertex) {
    // Refused before it is stored: the lists never hold more than the limit allows.
    if (vertices_.size() >= max_vertices_) return std::unexpected(GeometryError::TooManyVertices);
    auto id = static_cast<VertexId>(vertices_.size());
    vertices_.push_back(make_vertex_(vertex));
    return id;
}

void BuffersBuilder::add_triangle(VertexId a, VertexId b, VertexId c) {
    indices_.push_back(a);
    indices_.push_back(b);
    indices_.push_back(c);
}

void BuffersBuilder::abort_geometry() {
    vertices_.resize(first_vertex_);
    indices_.resize(first_index_);
}

}  // namespace tessellation
