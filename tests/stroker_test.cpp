// The stroker: coverage of the ideal outline for every cap and join, flattening within tolerance,
// degenerate input, the vertex contract and the too-many-vertices path.
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "tessellation/stroker.h"

namespace {

using tessellation::BuffersBuilder;
using tessellation::LineCap;
using tessellation::LineJoin;
using tessellation::Path;
using tessellation::Point;
using tessellation::StrokeOptions;
using tessellation::StrokeTessellator;
using tessellation::StrokeVertex;
using tessellation::VertexId;
using tessellation::VertexResult;

// Used both as degenerate input and, with its negative, as starting bounds that any real point
// replaces.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Plain vector helpers for the reference geometry. cross is positive when b lies counterclockwise
// of a, and perp turns a vector a quarter turn counterclockwise, so (1,0) becomes (0,1).
Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(Point a, float k) { return {a.x * k, a.y * k}; }
float dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
float cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
float length(Point a) { return std::sqrt(dot(a, a)); }
Point perp(Point d) { return {-d.y, d.x}; }

// A triangle list: each three consecutive indices name one triangle's vertices.
struct Mesh {
    std::vector<Point> vertices;
    std::vector<std::uint32_t> indices;
};

// Strokes the path through the ready-made BuffersBuilder. A failed tessellation is recorded as a
// test failure, and whatever the builder left is still returned.
Mesh stroke(const Path& path, const StrokeOptions& options) {
    Mesh mesh;
    BuffersBuilder builder(mesh.vertices, mesh.indices);
    StrokeTessellator tessellator;
    EXPECT_TRUE(tessellator.tessellate_path(path, options, builder).has_value());
    return mesh;
}

// Needs at least one point; closed is passed to end so that the stroker closes the loop itself.
Path polyline(const std::vector<Point>& points, bool closed = false) {
    Path path;
    path.begin(points[0]);
    for (std::size_t i = 1; i < points.size(); ++i) path.line_to(points[i]);
    path.end(closed);
    return path;
}

// The smoothed path strokes are drawn along: quadratics through the midpoints, then a line to the end.
Path smoothed(const std::vector<Point>& p) {
    Path path;
    path.begin(p[0]);
    // Two points give a plain line; a single point gives only begin and end.
    if (p.size() == 2) path.line_to(p[1]);
    // For three points p0, p1, p2 this adds one quadratic with control p1 ending at the midpoint
    // of p1 and p2, and the line below then reaches p2.
    for (std::size_t k = 1; k + 1 < p.size(); ++k) path.quadratic_to(p[k], (p[k] + p[k + 1]) * 0.5f);
    if (p.size() > 2) path.line_to(p.back());
    path.end(false);
    return path;
}

// The same smoothed path flattened far finer than any tolerance used here.
std::vector<Point> smoothed_reference(const std::vector<Point>& p) {
    // Each quadratic is sampled at 256 equal steps of t with the Bernstein weights, starting from
    // the previous curve's end. With two points no curve is sampled and the result is just both
    // points; a single point appears twice, which Ideal then merges.
    std::vector<Point> out{p[0]};
    Point current = p[0];
    for (std::size_t k = 1; k + 1 < p.size(); ++k) {
        Point c = p[k], e = (p[k] + p[k + 1]) * 0.5f;
        for (int i = 1; i <= 256; ++i) {
            float t = i / 256.0f;
            out.push_back(current * ((1 - t) * (1 - t)) + c * (2 * t * (1 - t)) + e * (t * t));
        }
        current = e;
    }
    out.push_back(p.back());
    return out;
}

// Zero-area triangles contain nothing. Otherwise the point is inside, edges included, when the
// three edge cross products never take both signs.
bool in_triangle(Point q, Point a, Point b, Point c) {
    if (cross(b - a, c - a) == 0) return false;
    float d1 = cross(b - a, q - a), d2 = cross(c - b, q - b), d3 = cross(a - c, q - c);
    bool neg = d1 < 0 || d2 < 0 || d3 < 0;
    bool pos = d1 > 0 || d2 > 0 || d3 > 0;
    return !(neg && pos);
}

// Samples of a regular grid, marked by the shapes drawn into it.
struct Grid {
    Point origin;
    float step;
    int nx, ny;
    std::vector<char> mark;

    // The step puts n steps across the longer side, and both ends are sampled. From (0,0) to
    // (100,50) with n of 400, the step is 0.25, giving 401 by 201 samples.
    Grid(Point lo, Point hi, int n) : origin(lo) {
        step = std::max(hi.x - lo.x, hi.y - lo.y) / n;
        nx = static_cast<int>((hi.x - lo.x) / step) + 1;
        ny = static_cast<int>((hi.y - lo.y) / step) + 1;
        mark.assign(static_cast<std::size_t>(nx) * ny, 0);
    }

    Point sample(int x, int y) const { return {origin.x + x * step, origin.y + y * step}; }

    // Marks the samples inside a triangle, edges included, row by row.
    void draw_triangle(Point a, Point b, Point c) {
        const float eps = 1e-4f;
        // In grid units every sample sits on integer coordinates, so rows and columns come from
        // ceil and floor.
        Point v[3] = {(a - origin) * (1 / step), (b - origin) * (1 / step), (c - origin) * (1 / step)};
        // A zero-area triangle marks nothing, matching in_triangle.
        if (cross(v[1] - v[0], v[2] - v[0]) == 0) return;
        float ylo = std::min({v[0].y, v[1].y, v[2].y}), yhi = std::max({v[0].y, v[1].y, v[2].y});
        // The eps lets a vertex lying on a row, up to rounding, still count; the range is clamped
        // to the grid.
        int y0 = std::max(0, static_cast<int>(std::ceil(ylo - eps))),
            y1 = std::min(ny - 1, static_cast<int>(std::floor(yhi + eps)));
        // For each row the triangle's span runs from the leftmost to the rightmost point where its
        // edges reach that row.
        for (int y = y0; y <= y1; ++y) {
            float xl = inf, xr = -inf;
            for (int e = 0; e < 3; ++e) {
                Point p = v[e], q = v[(e + 1) % 3];
                if (y < std::min(p.y, q.y) - eps || y > std::max(p.y, q.y) + eps) continue;
                // A horizontal edge on the row contributes both its ends, since it has no single
                // crossing.
                if (p.y == q.y) {
                    xl = std::min({xl, p.x, q.x});
                    xr = std::max({xr, p.x, q.x});
                } else {
                    // The eps can admit a row just beyond an edge's end, so t is clamped to keep
                    // the crossing on the edge.
                    float t = std::clamp((y - p.y) / (q.y - p.y), 0.0f, 1.0f);
                    float x = p.x + t * (q.x - p.x);
                    xl = std::min(xl, x);
                    xr = std::max(xr, x);
                }
            }
            int x0 = std::max(0, static_cast<int>(std::ceil(xl - eps))),
                x1 = std::min(nx - 1, static_cast<int>(std::floor(xr + eps)));
            for (int x = x0; x <= x1; ++x) mark[y * nx + x] = 1;
        }
    }

    void draw_mesh(const Mesh& mesh) {
        // Stops before any trailing incomplete triple of indices.
        for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
            draw_triangle(mesh.vertices[mesh.indices[t]], mesh.vertices[mesh.indices[t + 1]],
                          mesh.vertices[mesh.indices[t + 2]]);
        }
    }

    // A fan around p from normal `from` turned by `angle`, at radius r, in pieces of at most 0.05 rad.
    void draw_sector(Point p, Point from, float angle, float r) {
        // Pieces of at most 0.05 radians: a half turn of pi needs 63 of them. Their chords lie
        // inside the arc, so the fan never marks beyond radius r.
        int n = std::max(1, static_cast<int>(std::ceil(std::fabs(angle) / 0.05f)));
        Point prev = p + from * r;
        for (int i = 1; i <= n; ++i) {
            float t = angle * i / n;
            // from is rotated counterclockwise by t; a negative angle sweeps clockwise.
            Point v{from.x * std::cos(t) - from.y * std::sin(t), from.x * std::sin(t) + from.y * std::cos(t)};
            Point next = p + v * r;
            draw_triangle(p, prev, next);
            prev = next;
        }
    }
};

// The ideal stroke of a polyline: every segment's rectangle, the outer wedge of every join (both wedges,
// round, where the polyline stands for a smooth curve) and the caps. Repeated points are ignored.
struct Ideal {
    std::vector<Point> points;
    bool closed = false;
    bool smooth = false;
    StrokeOptions options;

    // Consecutive repeats are dropped, and a closed outline that returns to its start loses the
    // repeated last point. The closed square given as five points becomes four.
    Ideal(std::vector<Point> raw, bool closed_, StrokeOptions o, bool smooth_ = false)
        : closed(closed_), smooth(smooth_), options(o) {
        for (Point p : raw) {
            if (points.empty() || !(p == points.back())) points.push_back(p);
        }
        if (closed && points.size() > 1 && points.front() == points.back()) points.pop_back();
    }

    // Unit direction from point i to the next, wrapping to the first for a closed outline. The
    // dropped repeats keep the segment length above zero.
    Point dir(std::size_t i) const {
        Point v = points[(i + 1) % points.size()] - points[i];
        return v * (1.0f / length(v));
    }

    // hw is the half width. A lone point gets two opposite caps, so a round dot is a full disc, a
    // square dot is a 2hw square and a butt dot is nothing.
    void draw(Grid& grid, float hw) const {
        const std::size_t m = points.size();
        if (m == 1) {
            draw_cap(grid, points[0], {-1, 0}, options.start_cap, hw);
            draw_cap(grid, points[0], {1, 0}, options.end_cap, hw);
            return;
        }
        // Each segment's rectangle is drawn as two triangles; a closed outline adds the segment
        // back to the start.
        for (std::size_t i = 0; i < (closed ? m : m - 1); ++i) {
            Point a = points[i], b = points[(i + 1) % m], n = perp(dir(i)) * hw;
            grid.draw_triangle(a + n, a - n, b - n);
            grid.draw_triangle(a + n, b - n, b + n);
        }
        // Joins sit at the interior points of an open outline and at every point of a closed one,
        // where the previous direction wraps around.
        for (std::size_t k = closed ? 0 : 1; k < (closed ? m : m - 1); ++k) {
            draw_join(grid, points[k], dir((k + m - 1) % m), dir(k), hw);
        }
        if (!closed) {
            draw_cap(grid, points[0], dir(0) * -1.0f, options.start_cap, hw);
            draw_cap(grid, points[m - 1], dir(m - 2), options.end_cap, hw);
        }
    }

    // Componentwise minimum and maximum, for bounding boxes.
    static Point lo(Point a, Point b) { return {std::min(a.x, b.x), std::min(a.y, b.y)}; }
    static Point hi(Point a, Point b) { return {std::max(a.x, b.x), std::max(a.y, b.y)}; }

    // Cap beyond end point p, d pointing away from the stroke.
    static void draw_cap(Grid& grid, Point p, Point d, LineCap cap, float hw) {
        Point n = perp(d) * hw;
        // The half disc starts at the left normal and turns a half turn clockwise, passing through
        // d itself.
        if (cap == LineCap::Round) grid.draw_sector(p, perp(d), -3.14159265f, hw);
        if (cap == LineCap::Square) {
            // The square cap is a rectangle reaching hw beyond p.
            grid.draw_triangle(p + n, p - n, p - n + d * hw);
            grid.draw_triangle(p + n, p - n + d * hw, p + n + d * hw);
        }
    }

    void draw_join(Grid& grid, Point p, Point d_in, Point d_out, float hw) const {
        // side is -1 for a left turn, where cross is positive, so perp times side picks the outer
        // normal: the right-hand one on a left turn.
        float side = cross(d_in, d_out) > 0 ? -1.0f : 1.0f;
        float cos_turn = dot(d_in, d_out);
        // The turn's size comes from atan2, signed so that sweeping from the outer normal of d_in
        // reaches the outer normal of d_out.
        float turn = std::atan2(std::fabs(cross(d_in, d_out)), cos_turn) * -side;
        // A smooth curve's polyline turns sharply only where the curve has a corner of its own.
        bool corner = !smooth || cos_turn < 0;
        // Round joins, and every join of a smooth curve short of a corner, get a round wedge on
        // the outer side.
        if (!corner || options.line_join == LineJoin::Round) grid.draw_sector(p, perp(d_in) * side, turn, hw);
        if (!corner) {
            // Away from corners, the inner side gets its own round wedge as well.
            grid.draw_sector(p, perp(d_in) * -side, turn, hw);
            return;
        }
        if (options.line_join == LineJoin::Round) return;
        // The outer offset points of both segments; the triangle they form with p is the bevel.
        Point o_in = p + perp(d_in) * (side * hw), o_out = p + perp(d_out) * (side * hw);
        grid.draw_triangle(p, o_in, o_out);
        // With turn θ, 1 + cos θ equals 2cos²(θ/2) and the miter reaches hw/cos(θ/2) from p, so
        // this checks miter_limit ≥ 1/cos(θ/2). A right angle needs a limit of at least √2, and
        // its tip lies hw·√2 out.
        if (options.line_join == LineJoin::Miter && 2 <= options.miter_limit * options.miter_limit * (1 + cos_turn)) {
            // The tip: the two normals sum to a length of 2cos(θ/2), and scaling by hw/(1+cos θ)
            // brings that to hw/cos(θ/2).
            grid.draw_triangle(o_in, p + (perp(d_in) + perp(d_out)) * (side * hw / (1 + cos_turn)), o_out);
        }
    }
};

// The samples within `radius` samples of a sample whose mark equals `value` get that mark.
void grow(Grid& grid, int radius, char value) {
    // Reads the old marks and writes into a copy, so samples marked in this pass do not spread
    // further within it.
    std::vector<char> out = grid.mark;
    for (int y = 0; y < grid.ny; ++y) {
        for (int x = 0; x < grid.nx; ++x) {
            if (grid.mark[y * grid.nx + x] != value) continue;
            for (int dy = -radius; dy <= radius; ++dy) {
                for (int dx = -radius; dx <= radius; ++dx) {
                    int sx = x + dx, sy = y + dy;
                    // A disc of samples, clipped to the grid.
                    if (dx * dx + dy * dy <= radius * radius && sx >= 0 && sy >= 0 && sx < grid.nx && sy < grid.ny) {
                        out[sy * grid.nx + sx] = value;
                    }
                }
            }
        }
    }
    grid.mark = std::move(out);
}

// Checks that every sample more than margin_in inside the ideal outline is covered and none more than
// margin_out outside it is.
void expect_covers(const Mesh& mesh, const Ideal& ideal, float hw, float margin_in, float margin_out,
                   const std::string& name) {
    // The grid spans the ideal's points, padded by how far the stroke may reach. A miter tip
    // reaches up to hw times the limit; anything else reaches up to hw·1.5, which covers a square
    // cap's corner at hw·√2.
    Point lo{inf, inf}, hi{-inf, -inf};
    for (Point p : ideal.points) {
        lo = Ideal::lo(lo, p);
        hi = Ideal::hi(hi, p);
    }
    float reach = hw * (ideal.options.line_join == LineJoin::Miter ? ideal.options.miter_limit : 1.5f) + margin_out;
    lo = lo - Point{reach, reach};
    hi = hi + Point{reach, reach};
    // 400 steps across the longer side of the padded box.
    Grid covered(lo, hi, 400);
    covered.draw_mesh(mesh);
    // Inside: the ideal at the half width less the margin, less a quarter margin more where a butt end
    // may lean. Outside: everything within the outer margin of the ideal.
    Grid inner = covered, outer = covered;
    std::fill(inner.mark.begin(), inner.mark.end(), 0);
    std::fill(outer.mark.begin(), outer.mark.end(), 0);
    // When the margin reaches the half width, the inner region stays empty and no hole can be
    // found.
    if (hw > margin_in) ideal.draw(inner, hw - margin_in);
    // Growing the unmarked samples shrinks the inner region by a quarter margin, rounded up to
    // whole samples.
    grow(inner, static_cast<int>(std::ceil(margin_in * 0.25f / covered.step)), 0);
    ideal.draw(outer, hw);
    // The outer region widens by the whole outer margin.
    grow(outer, static_cast<int>(std::ceil(margin_out / covered.step)), 1);
    int holes = 0, spill = 0;
    Point first_hole{}, first_spill{};
    for (std::size_t i = 0; i < covered.mark.size(); ++i) {
        Point q = covered.sample(static_cast<int>(i % covered.nx), static_cast<int>(i / covered.nx));
        // A hole is a sample required inside but not covered; a spill is a covered sample outside
        // the widened outline. Only the first of each is kept for the message.
        if (inner.mark[i] && !covered.mark[i] && holes++ == 0) first_hole = q;
        if (covered.mark[i] && !outer.mark[i] && spill++ == 0) first_spill = q;
    }
    EXPECT_EQ(holes, 0) << name << ": uncovered inside the outline, first at " << first_hole.x << "," << first_hole.y;
    EXPECT_EQ(spill, 0) << name << ": covered outside the outline, first at " << first_spill.x << "," << first_spill.y;
}

// Besides finite coordinates, the index list must hold whole triangles and point only at existing
// vertices.
void expect_finite(const Mesh& mesh, const std::string& name) {
    for (Point p : mesh.vertices) {
        // An ASSERT here only leaves this helper; the calling test goes on.
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << name;
    }
    ASSERT_EQ(mesh.indices.size() % 3, 0u) << name;
    for (auto i : mesh.indices) ASSERT_LT(i, mesh.vertices.size()) << name;
}

// Both caps are set the same; the miter limit stays at its default.
StrokeOptions options(float width, LineCap cap, LineJoin join, float tolerance = 0.1f) {
    StrokeOptions o;
    o.line_width = width;
    o.tolerance = tolerance;
    o.start_cap = o.end_cap = cap;
    o.line_join = join;
    return o;
}

std::vector<Point> random_walk(int n, float step, unsigned seed) {
    std::mt19937 rng(seed);
    // Each step turns by up to 2.5 radians either way, about 143 degrees, so sharp turns and near
    // reversals are common. A given seed gives the same walk on each run.
    std::uniform_real_distribution<float> angle(-2.5f, 2.5f);
    std::vector<Point> p{{0, 0}};
    float heading = 0;
    for (int i = 1; i < n; ++i) {
        heading += angle(rng);
        p.push_back(p.back() + Point{std::cos(heading), std::sin(heading)} * step);
    }
    return p;
}

struct PolylineCase {
    std::string name;
    std::vector<Point> points;
    bool closed;
    float width;
    LineCap cap;
    LineJoin join;
};

// Each case strokes a plain polyline, then checks that the output is finite and covers the ideal
// outline at that width.
TEST(Stroker, PolylinesCoverTheirOutline) {
    const std::vector<Point> right_angle{{0, 0}, {40, 0}, {40, 40}};
    const std::vector<Point> acute{{0, 0}, {60, 0}, {0, 12}};  // about 11 degrees: beyond the miter limit
    const std::vector<Point> hairpin{{0, 0}, {50, 0}, {10, 0}};
    std::vector<Point> jitter;  // a shaky hand sampled densely
    // Sixty points 0.2 apart along x, with y cycling through -0.15, 0 and 0.15.
    for (int i = 0; i < 60; ++i) jitter.push_back({i * 0.2f, (i % 3 - 1) * 0.15f});
    const std::vector<PolylineCase> cases = {
        {"straight round", {{0, 0}, {50, 10}}, false, 10, LineCap::Round, LineJoin::Round},
        {"straight square", {{0, 0}, {50, 10}}, false, 10, LineCap::Square, LineJoin::Round},
        {"straight butt", {{0, 0}, {50, 10}}, false, 10, LineCap::Butt, LineJoin::Bevel},
        {"right angle round", right_angle, false, 12, LineCap::Butt, LineJoin::Round},
        {"right angle bevel", right_angle, false, 12, LineCap::Butt, LineJoin::Bevel},
        {"right angle miter", right_angle, false, 12, LineCap::Butt, LineJoin::Miter},
        {"acute miter limit", acute, false, 8, LineCap::Butt, LineJoin::Miter},
        {"acute round", acute, false, 8, LineCap::Round, LineJoin::Round},
        {"60 degrees into a short end", {{0, 0}, {40, 0}, {43.5f, 6.06f}}, false, 20, LineCap::Butt, LineJoin::Bevel},
        {"hairpin round", hairpin, false, 10, LineCap::Round, LineJoin::Round},
        {"hairpin bevel", hairpin, false, 10, LineCap::Square, LineJoin::Bevel},
        {"hairpin miter", hairpin, false, 10, LineCap::Butt, LineJoin::Miter},
        {"repeated points",
         {{0, 0}, {0, 0}, {30, 0}, {30, 0}, {30, 0}, {45, 20}, {45, 20}},
         false,
         8,
         LineCap::Round,
         LineJoin::Round},
        {"short zigzag round",
         {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}, {5, 1}},
         false,
         30,
         LineCap::Round,
         LineJoin::Round},
        {"short zigzag bevel",
         {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}, {5, 1}},
         false,
         30,
         LineCap::Butt,
         LineJoin::Bevel},
        {"wide", {{0, 0}, {100, 0}, {100, 50}, {0, 50}}, false, 1000, LineCap::Square, LineJoin::Round},
        {"dense jitter", jitter, false, 4, LineCap::Butt, LineJoin::Bevel},
        {"thin", {{0, 0}, {1, 0.5f}, {2, 0}, {2, 2}}, false, 0.01f, LineCap::Round, LineJoin::Round},
        {"closed square miter", {{0, 0}, {30, 0}, {30, 30}, {0, 30}, {0, 0}}, true, 6, LineCap::Round, LineJoin::Miter},
        {"closed triangle bevel", {{0, 0}, {40, 5}, {10, 30}}, true, 10, LineCap::Butt, LineJoin::Bevel},
        {"closed two points", {{0, 0}, {20, 10}}, true, 6, LineCap::Butt, LineJoin::Round},
        {"walk round", random_walk(60, 4, 1), false, 10, LineCap::Round, LineJoin::Round},
        {"walk bevel", random_walk(60, 4, 2), false, 10, LineCap::Butt, LineJoin::Bevel},
        {"walk miter", random_walk(60, 4, 3), false, 6, LineCap::Square, LineJoin::Miter},
        {"walk wide", random_walk(60, 4, 4), false, 60, LineCap::Round, LineJoin::Round},
        {"dot round", {{5, 5}, {5, 5}}, false, 10, LineCap::Round, LineJoin::Round},
        {"dot square", {{5, 5}, {5, 5}}, false, 10, LineCap::Square, LineJoin::Bevel},
    };
    for (const auto& c : cases) {
        // Two percent of the width, kept between 0.1 and 0.5: width 10 gives 0.2 and width 1000
        // gives 0.5. Below width 1 the floor of 0.1 would exceed the half width itself, so 0.001
        // is used instead.
        float tolerance = std::clamp(c.width * 0.02f, 0.1f, 0.5f);
        if (c.width < 1) tolerance = 0.001f;
        StrokeOptions o = options(c.width, c.cap, c.join, tolerance);
        Mesh mesh = stroke(polyline(c.points, c.closed), o);
        expect_finite(mesh, c.name);
        float hw = c.width * 0.5f;
        // For width 10 the margins come to 0.205 inside and 0.405 outside.
        expect_covers(mesh, Ideal(c.points, c.closed, o), hw, tolerance + hw * 1e-3f, 2 * tolerance + hw * 1e-3f,
                      c.name);
    }
}

TEST(Stroker, ButtDotDrawsNothing) {
    // Two identical points with butt caps; the ideal for a single point draws nothing with butt
    // caps either.
    Mesh mesh = stroke(polyline({{5, 5}, {5, 5}}), options(10, LineCap::Butt, LineJoin::Round));
    EXPECT_TRUE(mesh.indices.empty());
}

// Smoothed strokes as the canvas draws them, with each brush's caps and joins and its tolerance.
TEST(Stroker, SmoothedStrokesCoverTheirOutline) {
    struct Brush {
        LineCap cap;
        LineJoin join;
    };
    const Brush brushes[] = {
        {LineCap::Round, LineJoin::Round}, {LineCap::Square, LineJoin::Round}, {LineCap::Butt, LineJoin::Bevel}};
    std::vector<Point> arc;
    // 25 points on a circle of radius 60, 0.2 radians apart.
    for (int i = 0; i <= 24; ++i) arc.push_back(Point{std::cos(i * 0.2f), std::sin(i * 0.2f)} * 60.0f);
    const std::vector<std::pair<std::string, std::vector<Point>>> strokes = {
        {"arc", arc},
        {"three points", {{0, 0}, {40, 0}, {40, 30}}},
        {"wiggle", random_walk(40, 3, 7)},
        {"hairpin", {{0, 0}, {20, 0}, {40, 0}, {20, 0.5f}, {0, 1}}},
        {"straight back", {{0, 0}, {20, 0}, {40, 0}, {20, 0}, {10, 0}}},
        {"tight turn", {{0, 0}, {30, 0}, {30, 4}, {0, 4}}},
    };
    for (const auto& [name, points] : strokes) {
        for (float width : {2.0f, 16.0f, 120.0f}) {
            for (const Brush& b : brushes) {
                // This gives 0.1, 0.32 and 0.5 for widths 2, 16 and 120.
                float tolerance = std::clamp(width * 0.02f, 0.1f, 0.5f);
                StrokeOptions o = options(width, b.cap, b.join, tolerance);
                Mesh mesh = stroke(smoothed(points), o);
                std::string label =
                    name + " width " + std::to_string(width) + " join " + std::to_string(static_cast<int>(b.join));
                expect_finite(mesh, label);
                float hw = width * 0.5f;
                // Outside, allow for the inner fold of curves tighter than the half width.
                expect_covers(mesh, Ideal(smoothed_reference(points), false, o, true), hw, tolerance + hw * 1e-3f,
                              2 * tolerance + std::sqrt(tolerance * hw / 4), label);
            }
        }
    }
}

// A growing path stroked on from where its last stroking stopped gives exactly what stroking it whole
// gives, for every cap and join, at spacings below the merge distance and well above it, and goes
// on from further along as it grows.
TEST(Stroker, AGrowingPathStrokedOnFromItsResumePointGivesTheWholeStroke) {
    struct Brush {
        LineCap cap;
        LineJoin join;
    };
    const Brush brushes[] = {{LineCap::Round, LineJoin::Round},
                             {LineCap::Square, LineJoin::Round},
                             {LineCap::Butt, LineJoin::Bevel},
                             {LineCap::Butt, LineJoin::Miter}};
    // Incremented for each combination, so that each one strokes a different walk.
    unsigned seed = 0;
    for (const Brush& b : brushes) {
        for (float width : {1.0f, 12.0f, 90.0f}) {
            for (float spacing : {0.03f, 0.7f, 9.0f}) {
                const StrokeOptions o = options(width, b.cap, b.join, std::clamp(width * 0.02f, 0.1f, 0.5f));
                const std::vector<Point> walk = random_walk(260, spacing, ++seed);
                const std::string label = "width " + std::to_string(width) + " spacing " + std::to_string(spacing) +
                                          " join " + std::to_string(static_cast<int>(b.join));
                StrokeTessellator tessellator;
                Mesh grown;
                tessellation::ResumePoint at;
                std::size_t resumed = 0, last_kept = 0;
                for (std::size_t n = 2; n <= walk.size(); ++n) {
                    // Every prefix of the walk, from two points up, is smoothed and stroked in
                    // turn.
                    const Path path = smoothed({walk.begin(), walk.begin() + static_cast<std::ptrdiff_t>(n)});
                    tessellation::ResumePoint next;
                    // Resuming needs a resume point from the previous stroking, and can_resume
                    // must accept this path against it.
                    const bool resume = at.events > 0 && tessellation::can_resume(path, o, at);
                    if (resume) {
                        // Drops what was written after the resume point, keeping the vertex and
                        // triangle counts its state saved, then strokes on from there.
                        grown.vertices.resize(at.state.vertices);
                        grown.indices.resize(at.state.triangles * 3);
                        last_kept = at.state.vertices;
                        ++resumed;
                    } else {
                        grown = {};
                    }
                    BuffersBuilder out(grown.vertices, grown.indices);
                    // at is passed only when resuming, while next is always filled for the
                    // following round.
                    ASSERT_TRUE(tessellator.tessellate_path(path, o, out, resume ? &at : nullptr, &next));
                    at = next;
                    // Every 64 points, and at the last, the grown mesh must equal a whole stroking
                    // exactly, vertex for vertex and index for index.
                    if (n % 64 == 0 || n == walk.size()) {
                        const Mesh whole = stroke(path, o);
                        ASSERT_EQ(grown.vertices, whole.vertices) << label << ", " << n << " points";
                        ASSERT_EQ(grown.indices, whole.indices) << label << ", " << n << " points";
                    }
                }
                EXPECT_EQ(resumed, walk.size() - 2) << label;  // every growth after the first
                // Some vertices were kept across a resume, so resuming did not merely start over.
                EXPECT_GT(last_kept, 0u) << label;
                // What is held to go on from stays small however long the path.
                EXPECT_LT(at.state.points.size(), 64u) << label;
            }
        }
    }

    // Paths that did not grow from the one stroked: not resumed.
    const StrokeOptions o = options(8, LineCap::Round, LineJoin::Round);
    const std::vector<Point> walk = random_walk(30, 3, 1);
    Mesh mesh;
    tessellation::ResumePoint at;
    BuffersBuilder out(mesh.vertices, mesh.indices);
    // Stroking the whole 30-point walk fills in the resume point.
    ASSERT_TRUE(StrokeTessellator().tessellate_path(smoothed(walk), o, out, nullptr, &at));
    ASSERT_GT(at.events, 0u);
    std::vector<Point> more = walk;
    more.push_back({50, 50});
    // One more point is a growth of the stroked path; stroking with another width is not.
    EXPECT_TRUE(tessellation::can_resume(smoothed(more), o, at));
    EXPECT_FALSE(tessellation::can_resume(smoothed(more), options(9, LineCap::Round, LineJoin::Round), at));
    std::vector<Point> moved = more;
    // Point events-1 feeds the smoothed path's event at index events-1, one of those before the
    // resume point, so moving it changes what was already stroked.
    moved[at.events - 1].x += 1;
    EXPECT_FALSE(tessellation::can_resume(smoothed(moved), o, at));
    // Closing the path also refuses a resume.
    EXPECT_FALSE(tessellation::can_resume(polyline(more, true), o, at));
    // As does adding a second sub-path after the first.
    Path two = smoothed(more);
    two.begin({0, 0});
    two.line_to({5, 5});
    two.end(false);
    EXPECT_FALSE(tessellation::can_resume(two, o, at));
    tessellation::ResumePoint none;
    ASSERT_TRUE(StrokeTessellator().tessellate_path(polyline(walk, true), o, out, nullptr, &none));
    EXPECT_EQ(none.events, 0u) << "a closed path does not grow at its end";
}

TEST(Stroker, FinerToleranceFlattensIntoMorePieces) {
    Path curve;
    curve.begin({0, 0});
    // One quadratic from (0,0) with control (10,20), ending at (20,0).
    curve.quadratic_to({10, 20}, {20, 0});
    curve.end(false);
    std::size_t previous = 0;
    for (float tolerance : {0.5f, 0.1f, 0.02f}) {
        StrokeOptions o = options(4, LineCap::Butt, LineJoin::Bevel, tolerance);
        Mesh mesh = stroke(curve, o);
        // Each finer tolerance must give strictly more vertices.
        EXPECT_GT(mesh.vertices.size(), previous) << tolerance;
        previous = mesh.vertices.size();
        // The points (0,0), (10,20) and (30,-20) smooth into one quadratic with control (10,20)
        // ending at the midpoint (20,0), the same curve as above.
        std::vector<Point> reference = smoothed_reference({{0, 0}, {10, 20}, {30, -20}});
        reference.pop_back();  // the reference's last point is the curve's end here, not a raw point
        // Half width 2, for width 4.
        expect_covers(mesh, Ideal(reference, false, o, true), 2, tolerance + 2e-3f, 2 * tolerance + 2e-3f,
                      "tolerance " + std::to_string(tolerance));
    }
}

// Probes that tell the cap and join shapes apart at a right angle from (0,0) to (40,0) to (40,40).
TEST(Stroker, CapAndJoinShapes) {
    struct Probe {
        LineCap cap;
        LineJoin join;
        Point at;
        bool covered;
    };
    const float hw = 10;
    // Width 20 around (0,0), (40,0), (40,40): a left turn at (40,0) whose outer corner is
    // (50,-10). The round shapes have radius 10. (-7.5,-7.5) is about 10.6 from the start and
    // (48,-8) about 11.3 from the corner, while (46.5,-6.5) is about 9.2 away. The bevel chord
    // from (40,-10) to (50,0) is the line x − y = 50, so (44,-4), at 48, lies inside it and
    // (49,-9), at 58, lies outside.
    const Probe probes[] = {
        {LineCap::Butt, LineJoin::Round, {-1, 0}, false},          // butt: nothing behind the start
        {LineCap::Square, LineJoin::Round, {-9, 9}, true},         // square: reaches the corner of the square
        {LineCap::Round, LineJoin::Round, {-9, 0}, true},          // round: reaches hw behind the start
        {LineCap::Round, LineJoin::Round, {-7.5f, -7.5f}, false},  // ...but only within the circle
        {LineCap::Butt, LineJoin::Miter, {49, -9}, true},          // miter: the outer corner is filled
        {LineCap::Butt, LineJoin::Bevel, {49, -9}, false},         // bevel: cut off at the chord
        {LineCap::Butt, LineJoin::Bevel, {44, -4}, true},
        {LineCap::Butt, LineJoin::Round, {46.5f, -6.5f}, true},  // round: within hw of the corner
        {LineCap::Butt, LineJoin::Round, {48, -8}, false},
    };
    for (const Probe& p : probes) {
        Mesh mesh = stroke(polyline({{0, 0}, {40, 0}, {40, 40}}), options(2 * hw, p.cap, p.join));
        bool covered = false;
        // Edges count as inside, so a probe lying on a triangle's edge counts as covered.
        for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
            covered |= in_triangle(p.at, mesh.vertices[mesh.indices[t]], mesh.vertices[mesh.indices[t + 1]],
                                   mesh.vertices[mesh.indices[t + 2]]);
        }
        EXPECT_EQ(covered, p.covered) << "probe " << p.at.x << "," << p.at.y << " cap " << static_cast<int>(p.cap)
                                      << " join " << static_cast<int>(p.join);
    }
}

// Records everything the stroker reports.
struct Recorder {
    std::vector<StrokeVertex> vertices;
    std::vector<VertexId> triangles;
    std::vector<std::string> calls;
    // Once this many vertices are stored, every further one is refused with TooManyVertices.
    std::size_t refuse_after = std::numeric_limits<std::size_t>::max();

    void begin_geometry() { calls.push_back("begin"); }
    VertexResult add_stroke_vertex(const StrokeVertex& v) {
        if (vertices.size() >= refuse_after) return std::unexpected(tessellation::GeometryError::TooManyVertices);
        vertices.push_back(v);
        return static_cast<VertexId>(vertices.size() - 1);
    }
    void add_triangle(VertexId a, VertexId b, VertexId c) {
        for (VertexId i : {a, b, c}) {
            // A triangle naming a vertex not yet added shows up in calls, which the tests compare
            // exactly.
            if (i >= vertices.size()) calls.push_back("bad index");
        }
        triangles.insert(triangles.end(), {a, b, c});
    }
    void end_geometry() { calls.push_back("end"); }
    void abort_geometry() { calls.push_back("abort"); }
};

TEST(Stroker, VerticesCarryPointNormalAndHalfWidth) {
    // Round start cap and square end cap, with each join style.
    for (LineJoin join : {LineJoin::Round, LineJoin::Bevel, LineJoin::Miter}) {
        StrokeOptions o = options(8, LineCap::Square, join);
        o.start_cap = LineCap::Round;
        Recorder out;
        StrokeTessellator tessellator;
        ASSERT_TRUE(tessellator.tessellate_path(smoothed(random_walk(30, 5, 11)), o, out).has_value());
        // Exactly one begin and one end, and no triangle with a bad index.
        EXPECT_EQ(out.calls, (std::vector<std::string>{"begin", "end"}));
        ASSERT_FALSE(out.vertices.empty());
        for (const StrokeVertex& v : out.vertices) {
            EXPECT_EQ(v.half_width, 4.0f);
            float n = length(v.normal);
            // Each normal is either zero or at least unit length, and no longer than the miter
            // limit.
            EXPECT_TRUE(n == 0 || (n > 0.999f && n <= o.miter_limit + 1e-3f)) << n;
        }
    }
}

TEST(Stroker, TooManyVerticesAbortsAndLeavesNothingBehind) {
    Path path = smoothed(random_walk(50, 5, 5));
    StrokeOptions o = options(10, LineCap::Round, LineJoin::Round);

    Recorder recorder;
    // Refusing the eighth vertex makes the stroke fail part way.
    recorder.refuse_after = 7;
    StrokeTessellator tessellator;
    auto result = tessellator.tessellate_path(path, o, recorder);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "Too many vertices in the stroke mesh");
    // After the failure, the recorder sees abort in place of end.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"begin", "abort"}));

    // The ready-made builder cuts its lists back to what they held before this stroke.
    std::vector<Point> vertices{{1, 2}, {3, 4}};
    std::vector<std::uint32_t> indices{0, 1, 0};
    // Given 20, this builder fails on this path, which needs more than 20 vertices as the roomy
    // builder shows below.
    BuffersBuilder limited(vertices, indices, tessellation::outline_point, 20);
    EXPECT_FALSE(tessellator.tessellate_path(path, o, limited).has_value());
    EXPECT_EQ(vertices, (std::vector<Point>{{1, 2}, {3, 4}}));
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{0, 1, 0}));

    // Within its limit the same builder appends with indices into the whole list.
    BuffersBuilder roomy(vertices, indices);
    ASSERT_TRUE(tessellator.tessellate_path(path, o, roomy).has_value());
    EXPECT_GT(vertices.size(), 20u);
    // The new stroke's indices start after the three earlier ones. They must point past the two
    // earlier vertices, into the vertices it appended.
    for (std::size_t i = 3; i < indices.size(); ++i) {
        EXPECT_GE(indices[i], 2u);
        EXPECT_LT(indices[i], vertices.size());
    }
}

TEST(Stroker, CustomVertexConstructor) {
    std::vector<Point> vertices;
    std::vector<std::uint32_t> indices;
    // Keeps only the centerline position, so the check below holds only if every vertex the
    // stroker makes for a straight line sits at one of its two ends.
    BuffersBuilder on_path(vertices, indices, [](const StrokeVertex& v) { return v.position; });
    StrokeTessellator tessellator;
    auto done =
        tessellator.tessellate_path(polyline({{0, 0}, {10, 0}}), options(4, LineCap::Round, LineJoin::Round), on_path);
    ASSERT_TRUE(done.has_value());
    EXPECT_FALSE(indices.empty());
    for (Point p : vertices) EXPECT_TRUE((p == Point{0, 0}) || (p == Point{10, 0}));
}

// Replays path events through the path's own calls.
Path replay(const std::vector<tessellation::PathEvent>& events) {
    Path path;
    for (const auto& e : events) {
        switch (e.verb) {
            case tessellation::Verb::Begin: path.begin(e.to); break;
            case tessellation::Verb::Line: path.line_to(e.to); break;
            case tessellation::Verb::Quadratic: path.quadratic_to(e.ctrl, e.to); break;
            case tessellation::Verb::End: path.end(e.closed); break;
        }
    }
    return path;
}

TEST(Stroker, DegenerateInputNeverCrashesNorLeaksNaN) {
    using enum tessellation::Verb;
    struct Case {
        std::string name;
        Path path;
        StrokeOptions options;
        bool draws;
    };
    // Round caps with width 10, tolerance 0.1, round joins and miter limit 4, unless given
    // otherwise.
    auto round = [](float width = 10, float tolerance = 0.1f, LineJoin join = LineJoin::Round, float miter = 4) {
        StrokeOptions o = options(width, LineCap::Round, join, tolerance);
        o.miter_limit = miter;
        return o;
    };
    const Path line = polyline({{0, 0}, {10, 0}, {10, 10}});
    Path sub_paths;
    // Five separate segments, with the even ones closed.
    for (int i = 0; i < 5; ++i) {
        sub_paths.begin({0, i * 20.0f});
        sub_paths.line_to({10, i * 20.0f});
        sub_paths.end(i % 2 == 0);
    }
    // Runs back and forth over the same five units.
    const Path hairpins = smoothed({{0, 0}, {5, 0}, {0, 0}, {5, 0}, {0, 0}});
    const std::vector<Case> cases = {
        {"empty path", Path{}, round(), false},
        {"begin only", replay({{Begin, {1, 1}}}), round(), false},
        {"begin and end", replay({{Begin, {1, 1}}, {End, {}}}), round(), false},
        {"segment without begin", replay({{Line, {5, 5}}, {End, {}}}), round(), false},
        {"no end", replay({{Begin, {0, 0}}, {Line, {5, 5}}}), round(), true},
        {"NaN point skipped", polyline({{0, 0}, {nan, 3}, {10, 0}}), round(), true},
        {"infinite points", polyline({{inf, 0}, {-inf, inf}}), round(), false},
        {"huge coordinates", polyline({{0, 0}, {1e14f, 1e14f}, {1e30f, 0}}), round(), true},
        {"NaN start", polyline({{nan, nan}, {0, 0}, {10, 0}}), round(), true},
        {"zero width", line, round(0), false},
        {"negative width", line, round(-3), false},
        {"NaN width", line, round(nan), false},
        {"infinite width", line, round(inf), false},
        {"denormal width", line, round(1e-45f), false},
        {"zero tolerance", smoothed(random_walk(20, 3, 9)), round(10, 0), true},
        {"tiny tolerance", smoothed(random_walk(20, 3, 9)), round(10, 1e-30f), true},
        {"NaN tolerance", line, round(10, nan), true},
        {"NaN miter limit", line, round(10, 0.1f, LineJoin::Miter, nan), true},
        {"miter limit below one", line, round(10, 0.1f, LineJoin::Miter, 0.5f), true},
        {"huge miter limit", polyline({{0, 0}, {10, 0}, {0, 0.0001f}}), round(10, 0.1f, LineJoin::Miter, 1e30f), true},
        {"1000 identical points", smoothed(std::vector<Point>(1000, Point{3, 3})), round(), true},
        {"curve collapsed to a point", replay({{Begin, {2, 2}}, {Quadratic, {2, 2}, {2, 2}}, {End, {}}}), round(),
         true},
        {"cusp curve", replay({{Begin, {0, 0}}, {Quadratic, {0, 0.00001f}, {10, 0}}, {End, {}}}), round(), true},
        {"NaN control point", replay({{Begin, {0, 0}}, {Quadratic, {5, 5}, {nan, 0}}, {End, {}}}), round(), true},
        {"many sub-paths", sub_paths, round(), true},
        {"closed single point", replay({{Begin, {0, 0}}, {Line, {0, 0}}, {End, {}, {}, true}}), round(), true},
        {"thin hairpins", hairpins, round(0.01f), true},
        {"wide hairpins", hairpins, round(1000, 0.5f, LineJoin::Bevel), true},
    };
    // Every case must succeed with one begin and one end, draw triangles exactly when expected,
    // and give finite outline points and half widths, even from NaN or infinite input.
    for (const auto& c : cases) {
        Recorder out;
        StrokeTessellator tessellator;
        ASSERT_TRUE(tessellator.tessellate_path(c.path, c.options, out).has_value()) << c.name;
        EXPECT_EQ(out.calls, (std::vector<std::string>{"begin", "end"})) << c.name;
        EXPECT_EQ(!out.triangles.empty(), c.draws) << c.name;
        for (const StrokeVertex& v : out.vertices) {
            // outline_point is what the ready-made builder stores when given it as constructor, so
            // it must come out finite as well.
            Point p = tessellation::outline_point(v);
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(v.half_width)) << c.name;
        }
    }
}

}  // namespace
