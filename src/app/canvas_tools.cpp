// The canvas tools: brush, eraser and colour picker on the left button, Control + middle-button
// panning, wheel zoom about the pointer and touches with palm rejection.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "app/tamsk_app.h"
#include "float_text.h"
#include "platform/logging.h"

namespace {

using tessellation::Point;

spdlog::logger& log() { return logging::logger("tamsk::app"); }

// The eraser never shrinks below this many canvas units, however far the view zooms in.
constexpr float MIN_ERASER_RADIUS = 2.0f;
// Brush sizes below this still erase with this size.
constexpr float MIN_ERASER_SIZE = 5.0f;
// Shorter segments are treated as a single point.
constexpr float DEGENERATE_SEGMENT_SQUARED = 0.0001f;
// A touch pressing this hard or harder is taken for a resting palm.
constexpr double PALM_FORCE = 0.9;

// Snapping angles in radians: 15°, 165°, 75° and 105°.
constexpr float SNAP_HORIZONTAL = 0.2617994f;
constexpr float SNAP_HORIZONTAL_BACK = 2.8797934f;
constexpr float SNAP_VERTICAL_FROM = 1.3089969f;
constexpr float SNAP_VERTICAL_TO = 1.8325958f;

float squared_distance(Point a, Point b) {
    float dx = a.x - b.x;
    float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

bool has_point_near(const Stroke& stroke, Point at, float radius) {
    return std::any_of(stroke.points.begin(), stroke.points.end(),
                       [&](Point q) { return squared_distance(q, at) < radius * radius; });
}

// The topmost stroke of a visible layer with a point closer than `radius` to `at`: the last in
// drawing order. The index names every stroke whose box meets the area around the point, so only
// those are looked at; a width below zero (or not a number, which only a file can give) leaves a
// stroke's points outside its box, and then every stroke is.
const Stroke* topmost_stroke_near(DocumentState& state, Point at, float radius) {
    const std::vector<Layer>& layers = state.layers();
    const bool boxes_hold_points = std::all_of(layers.begin(), layers.end(), [](const Layer& layer) {
        return std::all_of(layer.strokes.begin(), layer.strokes.end(), [](const Stroke& s) { return s.width >= 0; });
    });
    if (!boxes_hold_points) {
        for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
            if (!layer->visible) continue;
            for (auto stroke = layer->strokes.rbegin(); stroke != layer->strokes.rend(); ++stroke) {
                if (has_point_near(*stroke, at, radius)) return &*stroke;
            }
        }
        return nullptr;
    }
    // Twice the radius, so that rounding at the area's edge cannot leave a stroke out.
    const float reach = 2 * radius + 1;
    const std::vector<StrokePlace> near = state.strokes_near({at.x - reach, at.y - reach, at.x + reach, at.y + reach});
    for (auto place = near.rbegin(); place != near.rend(); ++place) {
        const Layer& layer = layers[place->layer];
        if (!layer.visible) continue;
        const Stroke& stroke = layer.strokes[place->position];
        if (has_point_near(stroke, at, radius)) return &stroke;
    }
    return nullptr;
}

SnapDirection snap_direction_of(Point d) {
    const float a = std::atan2(d.y, d.x);
    if (std::abs(a) < SNAP_HORIZONTAL || std::abs(a) > SNAP_HORIZONTAL_BACK) return SnapDirection::Horizontal;
    if (std::abs(a) > SNAP_VERTICAL_FROM && std::abs(a) < SNAP_VERTICAL_TO) return SnapDirection::Vertical;
    return a > 0 ? SnapDirection::DiagonalDown : SnapDirection::DiagonalUp;
}

// The point q held to the direction through the anchor.
Point snapped(Point q, Point anchor, SnapDirection direction) {
    Point d{q.x - anchor.x, q.y - anchor.y};
    float t = std::min(std::abs(d.x), std::abs(d.y));
    switch (direction) {
        case SnapDirection::Horizontal: return {q.x, anchor.y};
        case SnapDirection::Vertical: return {anchor.x, q.y};
        case SnapDirection::DiagonalDown:
            return {d.x > 0 ? anchor.x + t : anchor.x - t, d.y > 0 ? anchor.y + t : anchor.y - t};
        case SnapDirection::DiagonalUp:
            return d.x > 0 ? Point{anchor.x + t, anchor.y - t} : Point{anchor.x - t, anchor.y + t};
    }
    return q;
}

// What the eraser at p reaches of a stroke of the given width.
struct EraserReach {
    Point p;
    float threshold;  // (width / 2 + radius)²

    bool point(Point q) const { return squared_distance(q, p) < threshold; }

    bool segment(Point a, Point b) const {
        if (point(b)) return true;
        Point v{b.x - a.x, b.y - a.y};
        float vv = v.x * v.x + v.y * v.y;
        float d = 0;
        if (vv < DEGENERATE_SEGMENT_SQUARED) {
            d = squared_distance(p, a);
        } else {
            float s = std::clamp(((p.x - a.x) * v.x + (p.y - a.y) * v.y) / vv, 0.0f, 1.0f);
            d = squared_distance(p, {a.x + s * v.x, a.y + s * v.y});
        }
        return d <= threshold;
    }
};

// The runs of points the eraser leaves of a stroke, in order; none when it reaches nothing.
std::optional<std::vector<std::vector<Point>>> runs_left(const std::vector<Point>& points, const EraserReach& reach) {
    const std::size_t n = points.size();
    const bool first_erased = reach.point(points[0]);
    std::size_t j = 0;  // the first segment that can be hit
    if (!first_erased) {
        while (j + 1 < n && !reach.segment(points[j], points[j + 1])) ++j;
        if (j + 1 >= n) return std::nullopt;
    }
    std::vector<std::vector<Point>> runs;
    std::vector<Point> run;
    if (!first_erased) run.assign(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(j) + 1);
    for (; j + 1 < n; ++j) {
        if (reach.segment(points[j], points[j + 1])) {
            if (!run.empty()) runs.push_back(std::move(run));
            run.clear();
        } else {
            run.push_back(points[j + 1]);
        }
    }
    if (!run.empty()) runs.push_back(std::move(run));
    return runs;
}

// The force record as the log lines show it.
std::string force_text(const std::optional<double>& force) {
    return force ? "Some(Normalized(" + float_text::debug(*force) + "))" : "None";
}

// A stroke the eraser reached and the strokes that take its place, in run order.
struct Cut {
    std::size_t position;
    std::vector<Stroke> pieces;
};

}  // namespace

Point TamskApp::canvas_point(double x, double y) const {
    return {(static_cast<float>(x) - pan[0]) / zoom, (static_cast<float>(y) - pan[1]) / zoom};
}

float TamskApp::brush_width() const { return scale_brush_with_zoom ? brush_size / zoom : brush_size; }

void TamskApp::handle_mouse_button(ElementState state, MouseButton button) {
    const bool pressed = state == ElementState::Pressed;
    const std::array<double, 2> cursor = cursor_position.value_or(std::array<double, 2>{0, 0});
    if (button == MouseButton::Middle) {
        if (!modifiers.ctrl) return;
        gesture.pan = pressed ? std::optional(PanDrag{cursor}) : std::nullopt;
        return;
    }
    if (button != MouseButton::Left) return;

    if (!pressed) {
        end_drag();
        return;
    }
    // A drag whose release never reached the canvas (lost over a GUI window) is ended here as that
    // release would have ended it, so two drags never run at once; further eraser presses are the
    // same session.
    const bool same_session = tool == Tool::Erase && std::holds_alternative<EraserDrag>(gesture.drag);
    if (!same_session && !std::holds_alternative<std::monostate>(gesture.drag)) end_drag();

    switch (tool) {
        case Tool::Brush: {
            float width = brush_width();
            const Point anchor = canvas_point(cursor[0], cursor[1]);
            BrushDrag& brush = gesture.drag.emplace<BrushDrag>(Stroke(brush_color, width, brush_type), anchor);
            brush.current_stroke.add_point(anchor);
            // The stroke is unsaved work from its first point, as an eraser drag is from its
            // press: a quit, New or Open in the middle of it asks first instead of dropping it or
            // moving it to another drawing. Its release marks the drawing again after any save.
            document_state.has_unsaved_changes = true;
            log().info("Brush: Started new stroke (width: {:.2f}, zoom: {:.2f})", width, zoom);
            break;
        }
        case Tool::Erase:
            if (auto* eraser = std::get_if<EraserDrag>(&gesture.drag)) {
                ++eraser->erase_click_count;
                log().info("Erase: Click #{} (undo already saved this session)", eraser->erase_click_count);
            } else {
                const EraserDrag session;
                log().info("Erase: Click #{}, saving undo state (undo stack size: {})", session.erase_click_count,
                           document_state.undo_stack().size());
                save_undo_state();
                gesture.drag = session;
            }
            erase_at(canvas_point(cursor[0], cursor[1]));
            break;
        case Tool::ColorPicker: {
            if (const Stroke* picked = topmost_stroke_near(document_state, canvas_point(cursor[0], cursor[1]),
                                                           brush_width())) {
                brush_color = picked->color;
            }
            break;
        }
    }
}

// The release ends the drag its press began, whatever tool has been picked since: a stroke left
// unfinished would vanish at the next press, and an eraser session left open would fold the next
// drag's cuts into this one's undo step.
void TamskApp::end_drag() {
    auto drag = std::exchange(gesture.drag, std::monostate{});
    if (auto* brush = std::get_if<BrushDrag>(&drag)) {
        Stroke& stroke = brush->current_stroke;
        stroke.rebuild_path();
        if (!stroke.points.empty()) {
            log().info("Brush: Completed stroke with {} points, saving undo state", stroke.points.size());
            save_undo_state();
            settle_stroke_mesh(stroke, canvas_mesh);
            document_state.add_stroke(std::move(stroke));
        }
    }
    const auto* eraser = std::get_if<EraserDrag>(&drag);
    if (tool == Tool::Erase || eraser) {
        log().info("Erase: Mouse released (session had {} clicks total)", eraser ? eraser->erase_click_count : 0);
    }
}

void TamskApp::handle_pointer_move(double x, double y) {
    cursor_position = {x, y};
    // A drag goes on with the tool that began it; a tool picked meanwhile waits for the next press.
    if (auto* brush = std::get_if<BrushDrag>(&gesture.drag)) {
        Point q = canvas_point(x, y);
        const Point anchor = brush->snap_anchor;
        if (!modifiers.shift) {
            brush->snap_direction.reset();
        } else {
            if (!brush->snap_direction) brush->snap_direction = snap_direction_of({q.x - anchor.x, q.y - anchor.y});
            q = snapped(q, anchor, *brush->snap_direction);
        }
        brush->current_stroke.add_point(q);
    }
    if (gesture.pan) {
        std::array<double, 2>& last = gesture.pan->last_pan_position;
        pan[0] += static_cast<float>(x - last[0]);
        pan[1] += static_cast<float>(y - last[1]);
        last = {x, y};
    }
    if (std::holds_alternative<EraserDrag>(gesture.drag)) erase_at(canvas_point(x, y));
}

// Without the keyboard the window no longer holds the pointer either: a button released over
// another window never comes back, and the Control key's release resets the modifiers, so a drag
// left open would go on drawing, erasing or panning under the bare pointer.
void TamskApp::handle_focus_lost() {
    if (!std::holds_alternative<std::monostate>(gesture.drag)) end_drag();
    gesture.pan.reset();
}

void TamskApp::zoom_at_cursor(float delta) {
    if (!cursor_position) return;
    const float new_zoom = std::clamp(zoom * (1.0f + 0.1f * delta), MIN_ZOOM, MAX_ZOOM);
    const float ratio = new_zoom / zoom;
    const float cx = static_cast<float>((*cursor_position)[0]);
    const float cy = static_cast<float>((*cursor_position)[1]);
    pan = {cx - ratio * (cx - pan[0]), cy - ratio * (cy - pan[1])};
    zoom = new_zoom;
}

void TamskApp::handle_touch(const TouchEvent& touch) {
    const bool primary = gesture.primary_touch_id == touch.id;
    switch (touch.phase) {
        case TouchPhase::Started: {
            if (gesture.primary_touch_id) {
                log().info("Touch started: id={} (rejected - secondary touch, likely palm)", touch.id);
                return;
            }
            // A touch that reports no force cannot be told from a palm, so it is taken.
            const bool accepted = !touch.force || (*touch.force > 0 && *touch.force < PALM_FORCE);
            if (!accepted) {
                log().info("Touch started: id={}, force={} (rejected - likely palm)", touch.id,
                           force_text(touch.force));
                return;
            }
            gesture.primary_touch_id = touch.id;
            cursor_position = {touch.x, touch.y};
            handle_mouse_button(ElementState::Pressed, MouseButton::Left);
            log().info("Touch started: id={}, force={} (accepted as primary)", touch.id, force_text(touch.force));
            return;
        }
        case TouchPhase::Moved:
            if (!primary) return;
            cursor_position = {touch.x, touch.y};
            handle_pointer_move(touch.x, touch.y);
            return;
        case TouchPhase::Ended:
        case TouchPhase::Cancelled:
            if (!primary) {
                log().info("Touch ended: id={} (ignored - not primary touch)", touch.id);
                return;
            }
            cursor_position = {touch.x, touch.y};
            handle_mouse_button(ElementState::Released, MouseButton::Left);
            gesture.primary_touch_id.reset();
            log().info("Touch ended: id={} (primary touch released)", touch.id);
            return;
    }
}

void TamskApp::erase_at(Point p) {
    const float r = std::max(std::max(brush_size, MIN_ERASER_SIZE) / zoom, MIN_ERASER_RADIUS);
    const std::vector<StrokePlace> candidates = document_state.strokes_near({p.x - r, p.y - r, p.x + r, p.y + r});
    log().info("Erase: at ({:.2f}, {:.2f}), radius: {:.2f}, candidates: {}", p.x, p.y, r, candidates.size());
    if (candidates.empty()) return;

    const auto layer_position = document_state.active_position();
    if (!layer_position) return;

    const StrokeList& strokes = document_state.layers()[*layer_position].strokes;
    std::vector<std::size_t> positions;  // in ascending order, as the candidates come
    for (const StrokePlace& place : candidates) {
        if (place.layer == *layer_position) positions.push_back(place.position);
    }

    std::vector<Cut> cuts;
    for (std::size_t position : positions) {
        const Stroke& stroke = strokes[position];
        if (stroke.points.empty()) continue;
        const float reach = stroke.width * 0.5f + r;
        auto runs = runs_left(stroke.points, {p, reach * reach});
        if (!runs) continue;
        log().info("Erase: Split stroke into {} segments (original had {} points)", runs->size(),
                   stroke.points.size());
        Cut cut{position, {}};
        cut.pieces.reserve(runs->size());
        for (std::vector<Point>& run : *runs) {
            Stroke& piece = cut.pieces.emplace_back(stroke.color, stroke.width, stroke.brush_type);
            piece.points = std::move(run);
            piece.rebuild_path();
        }
        cuts.push_back(std::move(cut));
    }
    if (cuts.empty()) return;
    // The press's snapshot stands for the whole drag only while nothing else moves the history
    // on. After a Ctrl+S or an undo in the middle of the drag, the next cut takes one of its own,
    // so it is asked about on close and a redo cannot throw it away.
    if (!document_state.has_unsaved_changes || !document_state.redo_stack().empty()) save_undo_state();

    // In ascending order, each cut's position moved along by what the cuts before it added or
    // took away; each replacement copies at most the chunk that holds the cut stroke.
    std::size_t cut_before = 0;     // the strokes cut before this one
    std::size_t pieces_before = 0;  // and the pieces that took their places
    for (Cut& cut : cuts) {
        const std::size_t position = cut.position - cut_before + pieces_before;
        pieces_before += cut.pieces.size();
        ++cut_before;
        document_state.replace_stroke({*layer_position, position}, std::move(cut.pieces));
    }
}
