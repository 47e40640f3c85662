#pragma once
// What the pointer is doing on the canvas, as one value: a stroke without its drag, a drag of
// two tools at once or an eraser count outside its session cannot be written down.
#include <array>
#include <cstdint>
#include <optional>
#include <variant>

#include "stroke.h"
#include "tessellation/path.h"

enum class SnapDirection : std::uint8_t { Horizontal, Vertical, DiagonalDown, DiagonalUp };

// The left button (or the primary touch) held with the brush.
struct BrushDrag {
    Stroke current_stroke;
    tessellation::Point snap_anchor;              // the stroke's first point
    std::optional<SnapDirection> snap_direction;  // fixed at the first Shift move
};

// An eraser session: its first press saved the one undo snapshot that stands for all its cuts.
struct EraserDrag {
    std::uint32_t erase_click_count = 1;
};

// Control and the middle button held.
struct PanDrag {
    std::array<double, 2> last_pan_position;  // where the last panning step ended
};

struct CanvasGesture {
    // The left button or the primary touch: nothing held, the brush, or the eraser.
    std::variant<std::monostate, BrushDrag, EraserDrag> drag;
    // The other hand's: an eraser held while panning cuts under the pan just made.
    std::optional<PanDrag> pan;
    // The one touch that drives the left-button handlers; the others are taken for a palm.
    std::optional<std::uint64_t> primary_touch_id;
};
