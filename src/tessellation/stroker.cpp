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
using Edge = SubPathState::Edge;

// Stroked polyline points are let go of in batches of more than this, so each costs one move.
constexpr std::size_t stroked_points_batch = 64;

// Lets go of the polyline points before the next join: going on needs none of them once the start cap
// is made, and a stroke keeps where it can go on from as long as it lives.
void drop_stroked_points(SubPathState& s) {
    if (!s.started || s.next_join <= s.first) return;
    const auto drop = static_cast<std::ptrdiff_t>(s.next_join - s.first);
    s.points.erase(s.points.begin(), s.points.begin() + drop);
    s.corners.erase(s.corners.begin(), s.corners.begin() + drop);
    s.first = s.next_join;
}

struct Join {
    Edge in;
    Edge out;
    float reserved;  // length of the outgoing segment that the join's inner corner uses up
};

// Strokes flattened sub-paths into one output. An open sub-path is stroked while it is flattened, up to
// the points that what is still to come can no longer move, so that its polyline is never held whole.
class Emitter {
public:
    Emitter(StrokeTessellator::OutputRef out, const StrokeOptions& options, float half_width, float tolerance,
            SubPathState& state)
        : out_(out), options_(options), hw_(half_width), s_(state) {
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

    // Makes the joins of an open sub-path whose points are settled. The flattener changes nothing but its
    // last point and corner flag, except where its end falls among points closer together than the
    // merge distance, which it then drops: a point is settled once a later point that is not the last
    // lies more than twice that distance from it, since the end cannot be near both.
    void advance(float settled_sq) {
        while (!failed_) {
            const std::size_t count = s_.count();
            const std::size_t k = s_.started ? s_.next_join : 0;  // its join needs point k + 1
            if (count < 3 || k + 1 > count - 2) break;
            const Point d = at(k + 1) - at(count - 2);
            if (!(dot(d, d) > settled_sq)) break;
            if (s_.started) {
                join_next();
            } else {
                start_open();
            }
        }
        if (s_.next_join - s_.first > stroked_points_batch) drop_stroked_points(s_);
    }

    // The rest of an open sub-path once its polyline is whole.
    void finish_open() {
        if (!s_.started) start_open();
        const std::size_t m = s_.count();
        while (!failed_ && s_.next_join + 2 <= m) join_next();
        if (failed_) return;
        body(s_.prev_out, cap(at(m - 1), s_.d_in, options_.end_cap, false));
    }

    // A closed sub-path, held whole.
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
    Point at(std::size_t k) const { return s_.points[k - s_.first]; }

    float segment(std::size_t k, Point& dir) const {
        Point v = at(k + 1) - at(k);
        float len = std::sqrt(dot(v, v));
        dir = v * (1.0f / len);
        return len;
    }

    void start_open() {
        s_.len_in = segment(0, s_.d_in);
        s_.prev_out = cap(at(0), s_.d_in, options_.start_cap, true);
        s_.reserved = 0.0f;
        s_.next_join = 1;
        s_.started = true;
    }

    void join_next() {
        const std::size_t k = s_.next_join;
        Point d_out;
        float len_out = segment(k, d_out);
        Join j = join(at(k), s_.d_in, d_out, s_.len_in - s_.reserved, len_out, s_.corners[k - s_.first]);
        body(s_.prev_out, j.in);
        s_.prev_out = j.out;
        s_.reserved = j.reserved;
        s_.d_in = d_out;
        s_.len_in = len_out;
        ++s_.next_join;
    }

    VertexId vertex(Point position, Point normal) {
        if (failed_) return 0;
        auto id = out_.add_stroke_vertex({position, normal, hw_});
        if (!id) {
            failed_ = true;
            return 0;
        }
        ++s_.vertices;
        return *id;
    }

    void triangle(VertexId a, VertexId b, VertexId c) {
        if (failed_) return;
        out_.add_triangle(a, b, c);
        ++s_.triangles;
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
    SubPathState& s_;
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
    Flattener(SubPathState& state, float tolerance, float half_width) : s_(state) {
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

    // Squared distance beyond which two points cannot both be merged into the sub-path's end.
    float settled_sq() const { return 5.0f * merge_ * merge_; }

    void begin(Point p) {
        s_.points.clear();
        s_.corners.clear();
        s_.first = 0;
        s_.has_current = false;
        s_.has_tangent = false;
        s_.last_dropped = false;
        s_.started = false;
        s_.next_join = 1;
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
        bool first = s_.count() == 1;  // nothing drawn yet: this curve starts the sub-path's outline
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
            if (s_.count() >= 2) points_.back() = last_;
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
        bool next_to_end = s_.count() == 1 || end;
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

    SubPathState& s_;
    std::vector<Point>& points_ = s_.points;
    std::vector<char>& corners_ = s_.corners;
    Point& current_ = s_.current;
    bool& has_current_ = s_.has_current;
    Point& tangent_ = s_.tangent;
    bool& has_tangent_ = s_.has_tangent;
    Point& last_ = s_.last;
    bool& last_dropped_ = s_.last_dropped;
    float flat_sq_16_;
    float sin_end_;
    float merge_;
    float end_merge_;
};

}  // namespace

Result<> StrokeTessellator::tessellate(const Path& path, const StrokeOptions& options, OutputRef output,
                                       const ResumePoint* resume, ResumePoint* next) {
    if (next) next->events = 0;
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
    SubPathState& s = sub_path_;
    Emitter emitter(output, options, hw, tolerance, s);
    Flattener flattener(s, tolerance, hw);

    const auto& events = path.events();
    std::size_t i = 0;
    bool resumed = resume != nullptr;
    if (resumed) {
        s = resume->state;
        i = resume->events;
    } else {
        s.vertices = 0;
        s.triangles = 0;
    }
    while (i < events.size() && !emitter.failed()) {
        const bool first_sub_path = resumed || i == 0;
        if (!resumed) {
            if (events[i].verb != Verb::Begin) {  // a segment outside any sub-path: nothing to attach it to
                ++i;
                continue;
            }
            flattener.begin(events[i].to);
            ++i;
        }
        resumed = false;
        std::size_t stop = i;
        while (stop < events.size() && events[stop].verb != Verb::Begin && events[stop].verb != Verb::End) ++stop;
        const bool ended = stop < events.size() && events[stop].verb == Verb::End;
        const bool closed = ended && events[stop].closed;
        // A path that is one open sub-path grows at its end: the point to go on from is before its last segment.
        const std::size_t resume_at =
            next && first_sub_path && ended && !closed && stop + 1 == events.size() && stop >= 2 ? stop - 1 : 0;
        bool has_segments = false;
        for (; i < stop && !emitter.failed(); ++i) {
            if (i == resume_at) {
                *next = {i, events[i - 1], options, s};
                drop_stroked_points(next->state);
            }
            const PathEvent& e = events[i];
            has_segments = true;
            bool last = i + 1 == stop;
            if (e.verb == Verb::Line) {
                flattener.line_to(e.to, last);
            } else {
                flattener.quadratic_to(e.ctrl, e.to, last);
            }
            if (!closed) emitter.advance(flattener.settled_sq());
        }
        i = ended ? stop + 1 : stop;
        if (emitter.failed() || !flattener.finish(closed) || !has_segments) continue;
        if (s.count() == 1) {
            emitter.stroke_dot(s.points[0]);
        } else if (closed) {
            emitter.stroke_polyline(s.points, s.corners, true);
        } else {
            emitter.finish_open();
        }
    }
    if (emitter.failed()) {
        if (next) next->events = 0;
        output.abort_geometry();
        return fail("Too many vertices in the stroke mesh");
    }
    output.end_geometry();
    return {};
}

bool can_resume(const Path& path, const StrokeOptions& options, const ResumePoint& at) {
    const auto& events = path.events();
    if (at.events == 0 || events.size() < at.events + 2 || !(options == at.options)) return false;
    if (!(events[at.events - 1] == at.last_event) || events.back().verb != Verb::End || events.back().closed) {
        return false;
    }
    for (std::size_t i = at.events; i + 1 < events.size(); ++i) {
        if (events[i].verb == Verb::Begin || events[i].verb == Verb::End) return false;
    }
    return true;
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
