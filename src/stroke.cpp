#include "stroke.h"

namespace {

constexpr std::array<std::string_view, 3> brush_names = {"Circle", "Square", "Triangle"};

tessellation::Point midpoint(tessellation::Point a, tessellation::Point b) {
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
}

}  // namespace

std::string_view brush_type_name(BrushType type) { return brush_names[static_cast<std::size_t>(type)]; }

std::optional<BrushType> brush_type_from_name(std::string_view name) {
    for (std::size_t i = 0; i < brush_names.size(); ++i) {
        if (brush_names[i] == name) return static_cast<BrushType>(i);
    }
    return std::nullopt;
}

Stroke::Stroke(std::array<float, 4> color, float width, BrushType brush_type)
    : color(color), width(width), brush_type(brush_type) {
    points.reserve(STROKE_RESERVED_POINTS);
}

void Stroke::add_point(tessellation::Point p) {
    if (!points.empty()) {
        float dx = p.x - points.back().x;
        float dy = p.y - points.back().y;
        if (dx * dx + dy * dy < MIN_POINT_SPACING * MIN_POINT_SPACING) return;
    }
    points.push_back(p);
    mesh_dirty = true;
    rebuild_path();
}

void Stroke::rebuild_path() {
    if (points.empty()) return;
    std::size_t n = points.size();
    tessellation::Path rebuilt;
    rebuilt.reserve(n + 1);  // Begin, one segment per later point, End
    rebuilt.begin(points.front());
    if (n == 2) {
        rebuilt.line_to(points[1]);
    } else if (n >= 3) {
        for (std::size_t k = 1; k + 1 < n; ++k) rebuilt.quadratic_to(points[k], midpoint(points[k], points[k + 1]));
        rebuilt.line_to(points[n - 1]);
    }
    rebuilt.end(false);
    path = std::move(rebuilt);
}
