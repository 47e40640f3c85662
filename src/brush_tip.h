#pragma once
// The brush tips, one entry each: the name documents store and the Brush Settings window shows,
// the dot a one-point stroke makes, the caps and joins of a longer one, and whether it ends in an
// arrow head. The canvas mesh, the SVG export, the window and the document file all ask here, so
// the canvas and the SVG cannot come to draw a tip differently. A new tip is a `BrushType` value
// and its entry in `BRUSH_TIPS`; a new dot shape is a `DotShape` value and its outline.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "tessellation/path.h"
#include "tessellation/stroker.h"

enum class BrushType : std::uint8_t { Circle, Square, Triangle };

// The shape of a one-point stroke around its point, r being half the stroke's width.
enum class DotShape : std::uint8_t {
    Disc,      // the circle of radius r
    Square,    // the axis-aligned square of side 2r
    Triangle,  // apex r above the point, base corners on the circle 30 degrees either side of down
};

struct BrushTip {
    BrushType type;
    std::string_view name;
    DotShape dot;
    tessellation::LineCap cap;  // at both ends
    tessellation::LineJoin join;
    bool arrow_head;  // ends in `arrow_head` along its last segment
};

// In the order of `BrushType`; the Brush Settings window lists them so.
inline constexpr std::array<BrushTip, 3> BRUSH_TIPS = {{
    {BrushType::Circle, "Circle", DotShape::Disc, tessellation::LineCap::Round, tessellation::LineJoin::Round, false},
    {BrushType::Square, "Square", DotShape::Square, tessellation::LineCap::Square, tessellation::LineJoin::Round, false},
    {BrushType::Triangle, "Triangle", DotShape::Triangle, tessellation::LineCap::Butt, tessellation::LineJoin::Bevel,
     true},
}};

static_assert([] {
    for (std::size_t i = 0; i < BRUSH_TIPS.size(); ++i)
        if (static_cast<std::size_t>(BRUSH_TIPS[i].type) != i) return false;
    return true;
}(), "BRUSH_TIPS is indexed by BrushType");

constexpr const BrushTip& brush_tip(BrushType type) { return BRUSH_TIPS[static_cast<std::size_t>(type)]; }

// The longest tip name, for text sized ahead of time.
inline constexpr std::size_t MAX_BRUSH_TIP_NAME = std::max_element(
    BRUSH_TIPS.begin(), BRUSH_TIPS.end(), [](const BrushTip& a, const BrushTip& b) {
        return a.name.size() < b.name.size();
    })->name.size();

inline std::string_view brush_type_name(BrushType type) { return brush_tip(type).name; }
// Exact names only: "circle" is no tip.
std::optional<BrushType> brush_type_from_name(std::string_view name);

// Disc rims have this many points.
inline constexpr std::size_t DISC_DOT_SEGMENTS = 32;

// The outline of a dot, its corners in order round it.
struct DotOutline {
    std::array<tessellation::Point, DISC_DOT_SEGMENTS> corners;
    std::size_t count = 0;
    const tessellation::Point* begin() const { return corners.data(); }
    const tessellation::Point* end() const { return corners.data() + count; }
};

// The dot of `shape` around `at` with half width `r`: a disc as its 32-sided rim from the point
// straight right on, a square from its corner towards -x and -y on, the triangle from its apex on.
DotOutline dot_outline(DotShape shape, tessellation::Point at, float r);

// The arrow head at the end of the segment from `before` to `last`: its tip 2 widths beyond
// `last`, then its base corners 0.8 widths either side of `last`. None when the segment is at most
// 0.0001 long (or no number): it gives the head no direction.
std::optional<std::array<tessellation::Point, 3>> arrow_head(tessellation::Point before, tessellation::Point last,
                                                             float width);
