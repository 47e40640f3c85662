#include "stroke.h"

namespace {

tessellation::Point midpoint(tessellation::Point a, tessellation::Point b) {
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
}

}  // namespace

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
    extend_path();
}

namespace {

// The events of the path rebuild_path makes for n points: Begin, one segment per later point, End.
std::size_t path_events(std::size_t n) { return n + 1; }

}  // namespace

// With the path made of all points but the new last one, the line to the old last point becomes a
// curve through it to its midpoint with the new one, followed by a line to the new one. Anything
// else (a path set by hand, points changed in place) gets the path built whole.
void Stroke::extend_path() {
    const std::size_t n = points.size();
    const auto& events = path.events();
    const bool extends = n >= 2 && events.size() == path_events(n - 1) && events.back().verb == tessellation::Verb::End &&
                         !events.back().closed && events[events.size() - 2].to == points[n - 2] &&
                         events[events.size() - 2].verb == (n == 2 ? tessellation::Verb::Begin : tessellation::Verb::Line);
    if (!extends) {
        rebuild_path();
        return;
    }
    if (n == 2) {
        path.truncate(1);
    } else {
        path.truncate(events.size() - 2);
        path.quadratic_to(points[n - 2], midpoint(points[n - 2], points[n - 1]));
    }
    path.line_to(points[n - 1]);
    path.end(false);
}

void Stroke::rebuild_path() {
    if (points.empty()) return;
    std::size_t n = points.size();
    tessellation::Path rebuilt;
    rebuilt.reserve(path_events(n));
    rebuilt.begin(points.front());
    if (n == 2) {
        rebuilt.line_to(points[1]);
    } else if (n >= 3) {
        for (std::size_t k = 1; k + 1 < n; ++k) rebuilt.quadratic_to(points[k], midpoint(points[k], points[k + 1]));
        rebuilt.line_to(points[n - 1]);
    }
    rebuilt.end(false);
    // The same path (a stroke whose points were only appended) keeps its buffer and what its
    // tessellation can go on from.
    if (rebuilt == path) return;
    path = std::move(rebuilt);
    mesh_resume = {};
}
