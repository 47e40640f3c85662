#pragma once
// One brush stroke: its stored points, colour, width and tip, plus the smoothed path and the
// triangle mesh derived from them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "brush_tip.h"
#include "cow_vector.h"
#include "mesh_indices.h"
#include "tessellation/path.h"

namespace tessellation {
struct ResumePoint;
}

// Where the tessellation of a stroke that grows at its end goes on from, for the mesh its cache
// holds. It describes that mesh and is no part of the stroke's value; copies share it, since it
// never changes once made.
struct MeshResume {
    std::shared_ptr<const tessellation::ResumePoint> at;
    friend bool operator==(const MeshResume&, const MeshResume&) { return true; }
};

// Points closer than this to the last one are dropped while drawing.
inline constexpr float MIN_POINT_SPACING = 0.5f;
// Room a new stroke reserves so the first points of a drag do not reallocate.
inline constexpr std::size_t STROKE_RESERVED_POINTS = 128;

struct Stroke {
    // Stored fields, in file order.
    std::array<float, 4> color;
    float width;
    CowVector<tessellation::Point> points;
    BrushType brush_type;

    // Derived, never stored.
    tessellation::Path path;
    // The mesh is a cache that drawing fills in through a const stroke: a list that shares the
    // stroke's chunk holds an equal stroke, for which the same mesh is right.
    mutable CowVector<tessellation::Point> cached_vertices;
    mutable MeshIndices cached_indices;
    mutable bool mesh_dirty = true;  // the points changed since the mesh was built
    mutable MeshResume mesh_resume;

    Stroke(std::array<float, 4> color, float width, BrushType brush_type);

    // Appends the point unless it lies closer than MIN_POINT_SPACING to the last one. The path is
    // extended rather than built again: only its last segments change.
    void add_point(tessellation::Point p);
    // Smooths the points into path: quadratic curves through the midpoints of the inner points.
    void rebuild_path();

    friend bool operator==(const Stroke&, const Stroke&) = default;

private:
    void extend_path();
};
