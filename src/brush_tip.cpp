/*
 * Geometry shared by the canvas and the SVG export: finding a tip from its stored name, the
 * outline of a one-point dot, and the three corners of an arrow head, all in single precision on
 * tessellation points.
 */
#include "brush_tip.h"

#include <cmath>

namespace {

using tessellation::Point;

// Single precision, as the dots have always been drawn: a full turn, and cosine and sine of 60
// degrees (0.49999997, not 0.5).
constexpr float full_turn = 6.2831855f;
constexpr float cos60 = 0.49999997f;
constexpr float sin60 = 0.86602545f;

// At or below this the last segment gives the arrow head no direction.
constexpr float min_arrow_segment = 0.0001f;

}  // namespace

// Linear search through BRUSH_TIPS comparing the whole name; the first matching entry wins.
std::optional<BrushType> brush_type_from_name(std::string_view name) {
    for (const BrushTip& tip : BRUSH_TIPS)
        if (tip.name == name) return tip.type;
    return std::nullopt;
}

DotOutline dot_outline(DotShape shape, Point at, float r) {
    DotOutline out;
    // Each put appends the next corner and bumps count; no shape puts more than DISC_DOT_SEGMENTS,
    // the size of corners.
    auto put = [&out](Point p) { out.corners[out.count++] = p; };
    switch (shape) {
        case DotShape::Disc:
            for (std::size_t i = 0; i < DISC_DOT_SEGMENTS; ++i) {
                // Angle of the i-th rim point: i = 8 of 32 is a quarter turn, giving (at.x, at.y +
                // r).
                const float t = static_cast<float>(i) * full_turn * (1.0f / DISC_DOT_SEGMENTS);
                put({at.x + r * std::cos(t), at.y + r * std::sin(t)});
            }
            break;
        case DotShape::Square:
            put({at.x - r, at.y - r});
            put({at.x + r, at.y - r});
            put({at.x + r, at.y + r});
            put({at.x - r, at.y + r});
            break;
        case DotShape::Triangle:
            put({at.x, at.y - r});
            put({at.x - r * cos60, at.y + r * sin60});
            put({at.x + r * cos60, at.y + r * sin60});
            break;
    }
    return out;
}

std::optional<std::array<Point, 3>> arrow_head(Point before, Point last, float width) {
    const float dx = last.x - before.x, dy = last.y - before.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    // Written as a negated comparison so that a NaN length also gives none.
    if (!(len > min_arrow_segment)) return std::nullopt;
    const float ux = dx / len, uy = dy / len;
    // For width 5 the tip lands 10 beyond last along the segment, and the base corners 4 either
    // side of last on the perpendicular (-uy, ux).
    const float reach = 2 * width, spread = 0.8f * width;
    return std::array<Point, 3>{{{last.x + ux * reach, last.y + uy * reach},
                                 {last.x - spread * uy, last.y + spread * ux},
                                 {last.x + spread * uy, last.y - spread * ux}}};
}
