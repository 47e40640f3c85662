#pragma once
// Strokes for tests, all with one argument order: points, width, tip, colour.
#include <array>
#include <cstdint>
#include <vector>

#include "app/canvas_mesh.h"
#include "stroke.h"

namespace test {

inline constexpr std::array<float, 4> BLACK = {0, 0, 0, 1};

// A stroke holding exactly these points (repeats and strange values included), its path smoothed
// through them as a finished stroke's is.
inline Stroke make_stroke(const std::vector<tessellation::Point>& points, float width = 2,
                          BrushType tip = BrushType::Circle, std::array<float, 4> color = BLACK) {
    Stroke s(color, width, tip);
    for (tessellation::Point p : points) s.points.push_back(p);
    s.rebuild_path();
    return s;
}

// The stroke the brush leaves from these pointer positions: each point added as a drag adds it, so
// one closer than MIN_POINT_SPACING to the last is dropped.
inline Stroke drawn_stroke(const std::vector<tessellation::Point>& points, float width = 2,
                           BrushType tip = BrushType::Circle, std::array<float, 4> color = BLACK) {
    Stroke s(color, width, tip);
    for (tessellation::Point p : points) s.add_point(p);
    return s;
}

// The stroke's mesh as the canvas tessellates it, from a fresh tessellator.
inline StrokeMesh tessellate(const Stroke& s,
                             std::uint64_t max_vertices = tessellation::BuffersBuilder::max_vertex_count) {
    tessellation::StrokeTessellator tessellator;
    StrokeMesh mesh;
    tessellate_stroke(s, tessellator, mesh, max_vertices);
    return mesh;
}

}  // namespace test
