// Strokes: creation, point spacing, the smoothed path and deep copies.
#include <random>

#include <gtest/gtest.h>

#include "document.h"
#include "stroke.h"
#include "stroke_support.h"

namespace {

using tessellation::PathEvent;
using tessellation::Point;
using tessellation::Verb;

using test::drawn_stroke;

// A stroke made from color, width and brush keeps those three as given and starts with no points,
// no path and no cached mesh, but with mesh_dirty set so that its first mesh gets built.
TEST(Stroke, NewStrokeIsEmptyDirtyAndReservesRoom) {
    Stroke s({1, 0, 0, 1}, 7.5f, BrushType::Triangle);
    EXPECT_EQ(s.color, (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(s.width, 7.5f);
    EXPECT_EQ(s.brush_type, BrushType::Triangle);
    EXPECT_TRUE(s.points.empty());
    // Room for at least 128 points is reserved up front, before any point is added.
    EXPECT_GE(s.points.capacity(), 128u);
    EXPECT_TRUE(s.path.empty());
    EXPECT_TRUE(s.cached_vertices.empty());
    EXPECT_TRUE(s.cached_indices.empty());
    EXPECT_TRUE(s.mesh_dirty);
}

// Each case starts from one stored point at (10,10) and offers one more, which is kept only at
// least 0.5 away. The diagonal (10.25,10.25) lies about 0.354 away, so it is dropped even though
// each coordinate moves 0.25.
TEST(Stroke, AddPointKeepsMinimumSpacingFromLastStoredPoint) {
    struct Case {
        const char* what;
        Point next;
        bool appended;
    };
    for (Case c : {Case{"exactly 0.5 away", {10.5f, 10}, true}, Case{"0.49 away", {10.49f, 10}, false},
                   Case{"diagonal 0.35 away", {10.25f, 10.25f}, false},
                   Case{"same point", {10, 10}, false}}) {
        Stroke s = drawn_stroke({{10, 10}});
        // Cleared so that a kept point can be seen to set it again.
        s.mesh_dirty = false;
        // A rejected point must leave the whole stroke equal to this copy.
        Stroke before = s;
        s.add_point(c.next);
        if (c.appended) {
            EXPECT_EQ(s.points.size(), 2u) << c.what;
            EXPECT_TRUE(s.mesh_dirty) << c.what;
            EXPECT_EQ(s.path.events().size(), 3u) << c.what;  // begin, line, end
        } else {
            EXPECT_EQ(s, before) << c.what;  // not even mesh_dirty changes
        }
    }

    // Offers 0.3 apart: each second one is 0.6 from the last stored point.
    Stroke s = drawn_stroke({});
    for (int i = 0; i <= 10; ++i) s.add_point({0.3f * static_cast<float>(i), 0});
    ASSERT_EQ(s.points.size(), 6u);
    EXPECT_FLOAT_EQ(s.points[1].x, 0.6f);
    EXPECT_FLOAT_EQ(s.points[5].x, 3.0f);
}

// With three or more points the path leaves the first point by quadratics, each with an inner
// point as control, ending at the midpoint to the next point, then takes a line to the last point.
// For p1=(10,0) and p2=(10,10) that midpoint is (10,5). Events list the end point before the
// control.
TEST(Stroke, PathStartsAtFirstPointCurvesThroughMidpointsAndEndsOpen) {
    Point p0{0, 0}, p1{10, 0}, p2{10, 10}, p3{0, 10};
    struct Case {
        std::vector<Point> points;
        std::vector<PathEvent> events;
    };
    std::vector<Case> cases = {
        {{p0}, {{Verb::Begin, p0}, {Verb::End, {}}}},
        {{p0, p1}, {{Verb::Begin, p0}, {Verb::Line, p1}, {Verb::End, {}}}},
        {{p0, p1, p2}, {{Verb::Begin, p0}, {Verb::Quadratic, {10, 5}, p1}, {Verb::Line, p2}, {Verb::End, {}}}},
        {{p0, p1, p2, p3},
         {{Verb::Begin, p0}, {Verb::Quadratic, {10, 5}, p1}, {Verb::Quadratic, {5, 10}, p2}, {Verb::Line, p3}, {Verb::End, {}}}},
    };
    for (const Case& c : cases) {
        Stroke s = drawn_stroke(c.points);
        EXPECT_EQ(s.path.events(), c.events) << c.points.size() << " points";
        // Rebuilding again gives the same path, not an appended one.
        s.rebuild_path();
        EXPECT_EQ(s.path.events(), c.events) << c.points.size() << " points";
    }
}

// Appending extends the path; it must stay exactly the path built from all the points, also after
// points were dropped for their spacing or the points were changed without the path.
TEST(Stroke, AppendedPointsExtendThePathToTheOneRebuildingGives) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> step(-3, 3);
    Stroke s({0, 0, 0, 1}, 3, BrushType::Triangle);
    // The reference: a fresh stroke given a copy of the current points and rebuilt from scratch.
    auto rebuilt = [&] {
        Stroke whole({0, 0, 0, 1}, 3, BrushType::Triangle);
        whole.points = s.points;
        whole.rebuild_path();
        return whole.path;
    };
    Point p{0, 0};
    for (int i = 0; i < 400; ++i) {
        p = {p.x + step(rng) * (i % 7 == 0 ? 0.1f : 1.0f), p.y + step(rng)};  // some too close: dropped
        s.add_point(p);
        ASSERT_EQ(s.path, rebuilt()) << "after offer " << i << ", " << s.points.size() << " points";
        if (i == 200) {
            // Resizing through mutate changes the points without touching the path, so the next
            // add_point must still yield the rebuilt path.
            s.points.mutate().resize(150);  // changed behind the path's back
            // Far from every earlier point, so it is kept.
            s.add_point({1000, 1000});
            ASSERT_EQ(s.path, rebuilt()) << "after points changed in place";
        }
    }
    // Rebuilding a path that appending made keeps it as it is.
    const tessellation::Path before = s.path;
    s.rebuild_path();
    // shares_with shows that rebuilding left the path built by appending in place instead of
    // making a new one.
    EXPECT_TRUE(s.path.shares_with(before));
}

// With no points, rebuild_path leaves whatever path was there: empty for a fresh stroke, and the
// old path for a stroke whose points were cleared. mesh_dirty stays false in that case.
TEST(Stroke, RebuildWithoutPointsKeepsThePreviousPath) {
    Stroke fresh({0, 0, 0, 1}, 1, BrushType::Circle);
    fresh.rebuild_path();
    EXPECT_TRUE(fresh.path.empty());

    Stroke s = drawn_stroke({{0, 0}, {5, 5}});
    tessellation::Path before = s.path;
    s.points.clear();
    s.mesh_dirty = false;
    s.rebuild_path();
    EXPECT_EQ(s.path, before);
    EXPECT_FALSE(s.mesh_dirty);
}

// clone_strokes and clone_layers must give equal copies, cached mesh and mesh_dirty included, and
// editing a copy must leave the source as it was.
TEST(Stroke, DeepCopiesKeepEveryFieldAndStandAlone) {
    Stroke s = drawn_stroke({{0, 0}, {5, 5}, {9, 1}}, 4.0f, BrushType::Square, {0.1f, 0.2f, 0.3f, 1.0f});
    s.cached_vertices = {{1, 2}, {3, 4}, {5, 6}};
    s.cached_indices = MeshIndices(std::vector<std::uint32_t>{0, 1, 2}, 3);
    s.mesh_dirty = false;
    StrokeList source{s};

    StrokeList copy = clone_strokes(source);
    ASSERT_EQ(copy, source);
    EXPECT_FALSE(copy[0].mesh_dirty);
    // Editing the copy through edit must not reach the stroke held by the source.
    copy.edit(0).add_point({50, 50});
    EXPECT_EQ(source[0], s);

    std::vector<Layer> layers{{3, "Ink", false, source}};
    std::vector<Layer> layer_copy = clone_layers(layers);
    ASSERT_EQ(layer_copy, layers);
    // A point and the name are changed in the copied layer; the original layer's stroke and name
    // must stay as before.
    layer_copy[0].strokes.edit(0).points.mutate()[0] = {99, 99};
    layer_copy[0].name = "Other";
    EXPECT_EQ(layers[0].strokes[0], s);
    EXPECT_EQ(layers[0].name, "Ink");
}

}  // namespace
