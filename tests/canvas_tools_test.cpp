// The canvas tools on an application without a window: brush, Shift snapping, eraser, colour
// picker, panning, wheel zoom and touches.
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "app/event_routing.h"
#include "app/tamsk_app.h"
#include "log_capture.h"
#include "file_manager.h"
#include "platform/paths.h"
#include "stroke_index_check.h"
#include "stroke_support.h"
#include "test_support.h"

namespace {

using tessellation::Point;
using Points = std::vector<Point>;

// Opaque RGBA colours, distinct enough that a test can tell which stroke's colour was picked or
// kept.
constexpr std::array<float, 4> RED = {1, 0, 0, 1};
constexpr std::array<float, 4> GREEN = {0, 1, 0, 1};
constexpr std::array<float, 4> BLUE = {0, 0, 1, 1};

using test::make_stroke;

Points points_of(const Stroke& s) { return s.points; }

// The left button's drag, when it is one of this kind.
template <class Drag>
const Drag* drag_of(const TamskApp& a) {
    // get_if yields null when the gesture holds another kind of drag or none, so callers can use
    // the result as a condition.
    return std::get_if<Drag>(&a.gesture.drag);
}
// The monostate alternative of gesture.drag means no drag is open.
bool no_drag(const TamskApp& a) { return std::holds_alternative<std::monostate>(a.gesture.drag); }

class CanvasTools : public testing::Test {
protected:
    // The app's executable directory is pointed into this test's temporary directory, and TearDown
    // removes the override.
    void SetUp() override { platform::override_executable_dir_for_tests(dir.path()); }
    void TearDown() override { platform::override_executable_dir_for_tests(std::nullopt); }

    void move(double x, double y) { app.handle_pointer_move(x, y); }
    void press(MouseButton b = MouseButton::Left) { app.handle_mouse_button(ElementState::Pressed, b); }
    void release(MouseButton b = MouseButton::Left) { app.handle_mouse_button(ElementState::Released, b); }
    void shift(bool held) { app.modifiers.shift = held; }
    const StrokeList& strokes(std::size_t layer = 0) { return app.document_state.layers()[layer].strokes; }
    // Hand-built strokes in place of a layer's, for the index to be rebuilt from.
    void set_strokes(StrokeList list, std::size_t layer = 0) {
        // The layers are copied, changed and handed back whole, so the document receives one
        // replacement through put_layers.
        std::vector<Layer> layers = app.document_state.layers();
        layers[layer].strokes = std::move(list);
        app.document_state.put_layers(std::move(layers));
    }
    // `between_moves` runs after every pointer move of a drag, as a frame would.
    int random_step(std::mt19937& rng, const std::filesystem::path& file, bool keep_document,
                    const std::function<void()>& between_moves = [] {});
    void start_session(int strokes_per_layer);

    test::TempDir dir;
    TamskApp app;
    test::LogCapture logs;
};

TEST_F(CanvasTools, BrushClickWithoutMotionLeavesADotAndOneUndoStep) {
    move(100, 50);
    press();
    EXPECT_TRUE(drag_of<BrushDrag>(app));
    release();
    ASSERT_EQ(strokes().size(), 1u);
    // With zoom 1 and no pan the canvas point equals the window point, so the dot lands at (100,
    // 50) with width 10.
    EXPECT_EQ(points_of(strokes()[0]), (Points{{100, 50}}));
    EXPECT_EQ(strokes()[0].width, 10.0f);
    EXPECT_EQ(strokes()[0].color, app.brush_color);
    EXPECT_EQ(app.document_state.undo_stack().size(), 1u);
    EXPECT_TRUE(app.document_state.has_unsaved_changes);
    EXPECT_TRUE(test::index_as_rebuilt(app.document_state));  // the new stroke went in in place
    EXPECT_TRUE(no_drag(app));
    EXPECT_FALSE(app.stroke_in_progress());
    EXPECT_TRUE(logs.has("INFO tamsk::app: Brush: Started new stroke (width: 10.00, zoom: 1.00)"));
    EXPECT_TRUE(logs.has("INFO tamsk::app: Brush: Completed stroke with 1 points, saving undo state"));
}

TEST_F(CanvasTools, BrushPointsAreCanvasPointsAndTheWidthFollowsTheZoom) {
    struct Case {
        bool scale_with_zoom;
        float width;
        std::string started;
    } cases[] = {
        {true, 2.5f, "INFO tamsk::app: Brush: Started new stroke (width: 2.50, zoom: 4.00)"},
        {false, 10.0f, "INFO tamsk::app: Brush: Started new stroke (width: 10.00, zoom: 4.00)"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh app and log capture, so neither case's stroke or log lines reach
        // the other.
        TamskApp a;
        test::LogCapture lines;
        // Zoom 4 and pan (10, 20) map window (30, 60) to ((30 - 10) / 4, (60 - 20) / 4) = (5, 10),
        // and (50, 60) to (10, 10). With scaling the width is 10 / 4 = 2.5; without it the width
        // stays 10.
        a.zoom = 4;
        a.pan = {10, 20};
        a.scale_brush_with_zoom = c.scale_with_zoom;
        a.handle_pointer_move(30, 60);
        a.handle_mouse_button(ElementState::Pressed, MouseButton::Left);
        a.handle_pointer_move(50, 60);
        a.handle_mouse_button(ElementState::Released, MouseButton::Left);
        const Stroke& s = a.document_state.layers()[0].strokes.at(0);
        EXPECT_EQ(points_of(s), (Points{{5, 10}, {10, 10}}));
        EXPECT_EQ(s.width, c.width);
        EXPECT_TRUE(lines.has(c.started));
        EXPECT_TRUE(lines.has("INFO tamsk::app: Brush: Completed stroke with 2 points, saving undo state"));
    }
}

TEST_F(CanvasTools, BrushPressWithoutAKnownCursorStartsAtTheWindowOrigin) {
    app.pan = {40, 20};
    // No pointer move came first, so the press takes window (0, 0), which with pan (40, 20) is
    // canvas (-40, -20).
    press();
    EXPECT_EQ(points_of(*app.stroke_in_progress()), (Points{{-40, -20}}));
}

TEST_F(CanvasTools, PointsCloserThanHalfACanvasUnitAreDroppedWhichIsOnePixelAtZoom2) {
    app.zoom = 2;
    move(100, 100);
    press();
    struct Step {
        double x;
        std::size_t points_after;
    } steps[] = {{100.99, 1}, {101.0, 2}, {101.5, 2}, {101.99, 2}, {102.0, 3}};
    // At zoom 2, window x maps to x / 2, and each point is measured from the last kept one. 100.99
    // is 0.495 from 50 and is dropped. 101.0 is 0.5 from 50 and is kept. 101.5 and 101.99 are 0.25
    // and 0.495 past 50.5 and are dropped. 102.0 is 0.5 past 50.5 and is kept.
    for (const Step& s : steps) {
        move(s.x, 100);
        EXPECT_EQ(app.stroke_in_progress()->points.size(), s.points_after) << s.x;
    }
    // The stroke in progress already has a built path while the button is held.
    EXPECT_FALSE(app.stroke_in_progress()->path.empty());
    release();
    EXPECT_EQ(points_of(strokes()[0]), (Points{{50, 50}, {50.5f, 50}, {51, 50}}));
}

// A stroke from the origin through moves to (dx, dy), Shift held or not.
struct Move {
    // dx and dy are the pointer position, which is also the offset from the stroke's start at the
    // origin.
    double dx, dy;
    bool shift;
};

TEST_F(CanvasTools, ShiftSnapsToTheDirectionOfTheFirstShiftMove) {
    // Points 100 units out at 10 and 80 degrees from the horizontal.
    const double c10 = 100 * std::cos(10 * M_PI / 180), s10 = 100 * std::sin(10 * M_PI / 180);
    const double c80 = 100 * std::cos(80 * M_PI / 180), s80 = 100 * std::sin(80 * M_PI / 180);
    // The first Shift move fixes the direction, and later Shift moves are placed on it. In the
    // diagonal cases listed, the point lands at the smaller of |dx| and |dy| on each axis, so (30,
    // 20) becomes (20, 20). 26.794919 is 100 times tan 15°, the angle the cases treat as already
    // diagonal.
    struct Case {
        const char* what;
        std::vector<Move> moves;
        std::optional<SnapDirection> direction;
        Point last;
    } cases[] = {
        {"10° then 80° stays horizontal", {{c10, s10, true}, {c80, s80, true}}, SnapDirection::Horizontal,
         {float(c80), 0}},
        {"Shift released for one move re-decides",
         {{c10, s10, true}, {c10, s10 + 3, false}, {c80, s80, true}},
         SnapDirection::Vertical,
         {0, float(s80)}},
        {"without Shift nothing snaps", {{c10, s10, false}}, std::nullopt, {float(c10), float(s10)}},
        {"exactly 15° is a diagonal", {{100, 26.794919f, true}}, SnapDirection::DiagonalDown,
         {26.794919f, 26.794919f}},
        {"165° and beyond is horizontal", {{-100, 20, true}}, SnapDirection::Horizontal, {-100, 0}},
        {"upward is vertical", {{5, -100, true}}, SnapDirection::Vertical, {0, -100}},
        {"down and right", {{30, 20, true}}, SnapDirection::DiagonalDown, {20, 20}},
        {"down and left", {{-30, 20, true}}, SnapDirection::DiagonalDown, {-20, 20}},
        {"up and right", {{30, -20, true}}, SnapDirection::DiagonalUp, {20, -20}},
        // The sign of dx alone places the point on the rising diagonal.
        {"up and left", {{-30, -20, true}}, SnapDirection::DiagonalUp, {-20, 20}},
    };
    for (const Case& c : cases) {
        TamskApp a;
        // A new app has no pointer position, so the press starts the stroke at (0, 0) and each
        // move's coordinates are its offset from there.
        a.handle_mouse_button(ElementState::Pressed, MouseButton::Left);
        for (const Move& m : c.moves) {
            a.modifiers.shift = m.shift;
            a.handle_pointer_move(m.dx, m.dy);
        }
        const BrushDrag* brush = drag_of<BrushDrag>(a);
        ASSERT_TRUE(brush) << c.what;
        EXPECT_EQ(brush->snap_direction, c.direction) << c.what;
        EXPECT_FLOAT_EQ(brush->current_stroke.points.back().x, c.last.x) << c.what;
        EXPECT_FLOAT_EQ(brush->current_stroke.points.back().y, c.last.y) << c.what;
    }
}

TEST_F(CanvasTools, ReleaseClearsTheSnapStateAndANewStrokeDecidesAgain) {
    move(0, 0);
    press();
    shift(true);
    move(100, 5);
    EXPECT_EQ(drag_of<BrushDrag>(app)->snap_direction, SnapDirection::Horizontal);
    release();
    EXPECT_TRUE(no_drag(app));
    press();
    ASSERT_TRUE(drag_of<BrushDrag>(app));
    // The new press starts at the last pointer position, (100, 5), which becomes the anchor. Shift
    // is still held, but no direction is set until the next move; from (100, 5) to (105, 100) that
    // move is nearly straight down.
    EXPECT_EQ(drag_of<BrushDrag>(app)->snap_anchor, (Point{100, 5}));
    EXPECT_FALSE(drag_of<BrushDrag>(app)->snap_direction);
    move(105, 100);
    EXPECT_EQ(drag_of<BrushDrag>(app)->snap_direction, SnapDirection::Vertical);
}

TEST_F(CanvasTools, ReleaseWithoutAnActiveLayerDropsTheStrokeAfterTheSnapshot) {
    // No layer has id 9, so the press still takes its undo snapshot but the release has no layer
    // to put the stroke into.
    app.document_state.active_layer_id = 9;
    press();
    release();
    EXPECT_TRUE(strokes().empty());
    EXPECT_EQ(app.document_state.undo_stack().size(), 1u);
    EXPECT_TRUE(no_drag(app));
}

TEST_F(CanvasTools, AToolChangeWhileDrawingLeavesTheStrokeToTheRelease) {
    move(10, 10);
    press();
    move(20, 10);
    app.tool = Tool::Erase;
    move(30, 10);  // still the brush's drag: no eraser session began
    release();
    EXPECT_TRUE(no_drag(app));
    ASSERT_EQ(strokes().size(), 1u);
    EXPECT_EQ(points_of(strokes()[0]), (Points{{10, 10}, {20, 10}, {30, 10}}));
    EXPECT_EQ(app.document_state.undo_stack().size(), 1u);
    EXPECT_TRUE(logs.has("INFO tamsk::app: Brush: Completed stroke with 3 points, saving undo state"));
    // The tool is the eraser at release, and an eraser release with no clicks is logged next to
    // the brush's completion.
    EXPECT_TRUE(logs.has("INFO tamsk::app: Erase: Mouse released (session had 0 clicks total)"));
}

// A press of another tool while a drag's release was lost over a GUI window: the open drag ends
// first, as its release would, so the stroke is kept and a pointer move never draws and erases
// at once.
TEST_F(CanvasTools, APressAfterALostReleaseEndsTheOpenDragFirst) {
    Points line;
    for (float x = 0; x <= 100; x += 10) line.push_back({x, 100});
    for (const bool brush_first : {true, false}) {
        SCOPED_TRACE(brush_first ? "brush, then eraser" : "eraser, then brush");
        set_strokes({make_stroke(line)});
        // Each pass starts from the line alone with an empty history, so the two undo steps
        // counted below belong to this pass's drags.
        app.document_state.clear_history();
        app.tool = brush_first ? Tool::Brush : Tool::Erase;
        move(200, 0);
        press();
        move(210, 0);  // its release was lost
        app.tool = brush_first ? Tool::Erase : Tool::Brush;
        move(50, 70);  // the open drag still follows the pointer, clear of the line
        press();
        move(50, 100);  // across the line
        move(50, 110);
        release();
        EXPECT_TRUE(no_drag(app));
        EXPECT_EQ(app.document_state.undo_stack().size(), 2u);  // one step for each drag
        if (brush_first) {
            // The first stroke is kept but for its last point, under the eraser's press, and the
            // eraser cut the line.
            ASSERT_EQ(strokes().size(), 3u);
            // The brush drag's move to (50, 70) added that point, and the eraser pressed there
            // removed it. The line's pieces took its place at the first two indices, so the brush
            // stroke is third.
            EXPECT_EQ(points_of(strokes()[0]), (Points{{0, 100}, {10, 100}, {20, 100}, {30, 100}}));
            EXPECT_EQ(points_of(strokes()[2]), (Points{{200, 0}, {210, 0}}));
        } else {
            // The brush's moves drew and did not erase.
            ASSERT_EQ(strokes().size(), 2u);
            // The eraser's drag, still open at (50, 70), erased nothing there, and the brush's
            // press ended it before drawing through the line.
            EXPECT_EQ(points_of(strokes()[0]), line);
            EXPECT_EQ(points_of(strokes()[1]), (Points{{50, 70}, {50, 100}, {50, 110}}));
        }
    }
    EXPECT_TRUE(logs.has("INFO tamsk::app: Erase: Mouse released (session had 1 clicks total)"));
}

// The eraser at one canvas point, brush size 10 and zoom 1: radius 10.
struct EraseCase {
    const char* what;
    Points points;
    // The stroke's width, half of which adds to the eraser's reach. at is the eraser's canvas
    // point, and left holds the remaining runs in order.
    float width;
    Point at;
    std::vector<Points> left;
};

TEST_F(CanvasTools, EraserCutsStrokesIntoTheRunsItDoesNotReach) {
    const Points line5{{0, 0}, {20, 0}, {40, 0}, {60, 0}, {80, 0}, {100, 0}};
    // The reach is the radius 10 plus half the stroke width: 11 for width 2, 25 for width 30. A
    // segment exactly at the reach is cut, while a point exactly at the reach is kept. Repeated
    // points count as one.
    const EraseCase cases[] = {
        {"middle of a two-point line", {{0, 0}, {100, 0}}, 2, {50, 0}, {{{0, 0}}}},
        {"first point of a long stroke takes the second too", line5, 2, {-5, 0},
         {{{40, 0}, {60, 0}, {80, 0}, {100, 0}}}},
        {"middle of a long stroke", line5, 2, {50, 0}, {{{0, 0}, {20, 0}}, {{100, 0}}}},
        {"last point", line5, 2, {105, 0}, {{{0, 0}, {20, 0}, {40, 0}, {60, 0}, {80, 0}}}},
        {"a dot", {{3, 4}}, 2, {0, 0}, {}},
        {"all of it", {{0, 0}, {5, 0}}, 2, {2, 0}, {}},
        {"the stroke's half width counts", {{0, 0}, {100, 0}}, 30, {50, 24}, {{{0, 0}}}},
        {"a segment exactly at the reach is hit", {{0, 0}, {100, 0}}, 2, {50, 11}, {{{0, 0}}}},
        {"just out of reach", {{0, 0}, {100, 0}}, 2, {50, 11.5f}, {{{0, 0}, {100, 0}}}},
        {"a point exactly at the reach is kept", {{0, 11}}, 2, {0, 0}, {{{0, 11}}}},
        {"repeated points are one point", {{0, 0}, {50, 0}, {50, 0}, {100, 0}}, 2, {50, 5}, {{{0, 0}}}},
    };
    for (const EraseCase& c : cases) {
        TamskApp a;
        // Each case gets its own app with one layer holding the one blue, triangle-tipped stroke,
        // so the properties checked below can only have come from it.
        a.document_state.drop_drawing({{0, "Layer 1", true, {make_stroke(c.points, c.width, BrushType::Triangle, BLUE)}}});
        a.erase_at(c.at);
        std::vector<Points> left;
        for (const Stroke& s : a.document_state.layers()[0].strokes) {
            left.push_back(s.points);
            EXPECT_EQ(s.color, BLUE);
            EXPECT_EQ(s.width, c.width);
            EXPECT_EQ(s.brush_type, BrushType::Triangle);
            // Each piece's path is the one make_stroke builds from its points, not a path carried
            // over from the stroke it was cut from.
            EXPECT_EQ(s.path, make_stroke(s.points).path) << c.what;
        }
        EXPECT_EQ(left, c.left) << c.what;
    }
}

TEST_F(CanvasTools, EraserLogsItsStepAndEachSplitAndLeavesUntouchedStrokesAsTheyAre) {
    app.brush_size = 5;
    set_strokes({make_stroke({{10, 0}, {10, 10}}), make_stroke({{20, 0}, {20, 10}}), make_stroke({{500, 500}, {600, 500}})});
    // Stroke 1 gets cached indices and a clean mesh, so the checks below can see that an untouched
    // stroke keeps the very indices it had.
    strokes()[1].cached_indices = MeshIndices(std::vector<std::uint32_t>{0, 1, 2}, 3);
    strokes()[1].mesh_dirty = false;
    const Stroke untouched = strokes()[1];
    // Brush size 5 at zoom 1 gives radius 5. The stroke at x = 10 is 2.5 away and is removed
    // whole; the one at x = 20 is 7.5 away and is kept.
    app.erase_at({12.5f, 3});
    EXPECT_TRUE(logs.has("INFO tamsk::app: Erase: at (12.50, 3.00), radius: 5.00, candidates: 3"));
    EXPECT_TRUE(logs.has("INFO tamsk::app: Erase: Split stroke into 0 segments (original had 2 points)"));
    ASSERT_EQ(strokes().size(), 2u);
    EXPECT_EQ(strokes()[0], untouched);
    // shares_with shows the erase kept the stroke's index storage itself, not an equal copy.
    EXPECT_TRUE(strokes()[0].cached_indices.shares_with(untouched.cached_indices));
    EXPECT_TRUE(test::index_as_rebuilt(app.document_state));

    // A miss changes nothing.
    app.erase_at({12.5f, 3});
    // With nothing cut, the index is not marked for a rebuild, and the candidate count drops to 2
    // with the removed stroke gone.
    EXPECT_FALSE(app.document_state.index_dirty());
    EXPECT_TRUE(logs.has("INFO tamsk::app: Erase: at (12.50, 3.00), radius: 5.00, candidates: 2"));
    EXPECT_EQ(strokes()[0], untouched);
}

TEST_F(CanvasTools, PiecesTakeTheCutStrokesPlaceInRunOrder) {
    set_strokes({make_stroke({{0, 100}}, 2, BrushType::Circle, GREEN), make_stroke({{0, 0}, {20, 0}, {40, 0}, {60, 0}, {80, 0}}),
                 make_stroke({{0, 200}}, 2, BrushType::Circle, GREEN)});
    // Erasing at (40, 0) cuts the middle stroke in two. The pieces sit at its index, between the
    // two green dots, with the earlier run first.
    app.erase_at({40, 0});
    ASSERT_EQ(strokes().size(), 4u);
    EXPECT_EQ(points_of(strokes()[0]), (Points{{0, 100}}));
    EXPECT_EQ(points_of(strokes()[1]), (Points{{0, 0}, {20, 0}}));
    EXPECT_EQ(points_of(strokes()[2]), (Points{{80, 0}}));
    EXPECT_EQ(points_of(strokes()[3]), (Points{{0, 200}}));
    EXPECT_TRUE(logs.has("INFO tamsk::app: Erase: Split stroke into 2 segments (original had 5 points)"));
}

TEST_F(CanvasTools, OneStepCuttingSeveralStrokesKeepsTheLayerInOrder) {
    // Erased whole, split in three, in one, and strokes out of reach, mixed.
    const Points three{{0, 0}, {50, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 1}, {50, 1}, {100, 1}, {100, 200}};
    set_strokes({make_stroke({{50, 3}}),         make_stroke({{500, 500}}), make_stroke(three), make_stroke({{600, 600}}),
                 make_stroke({{0, 0}, {100, 0}}), make_stroke({{50, -3}}),   make_stroke({{700, 700}})});
    // Going by the expected list: the dots at (50, 3) and (50, -3) go, the short line keeps its
    // first point, the long stroke leaves three runs, and every untouched stroke keeps its
    // relative place.
    app.erase_at({50, 0});
    std::vector<Points> left;
    for (const Stroke& s : strokes()) left.push_back(s.points);
    EXPECT_EQ(left, (std::vector<Points>{{{500, 500}},
                                         {{0, 0}},
                                         {{100, 100}, {0, 100}, {0, 1}},
                                         {{100, 200}},
                                         {{600, 600}},
                                         {{0, 0}},
                                         {{700, 700}}}));
    EXPECT_TRUE(test::index_as_rebuilt(app.document_state));
}

TEST_F(CanvasTools, EraserCutsTheHiddenActiveLayerAndNeverAnother) {
    // Layer 0 before and layer 2 after the active one hold strokes on the same spot.
    app.document_state.drop_drawing({{0, "Layer 1", true, {make_stroke({{0, 0}, {100, 0}}), make_stroke({{0, 50}})}},
                                     {1, "Layer 2", false, {make_stroke({{0, 10}, {100, 10}})}},
                                     {2, "Layer 3", true, {make_stroke({{0, 5}, {100, 5}})}}});
    const std::vector<Layer>& layers = app.document_state.layers();
    // The hidden middle layer is made active, between two visible layers with strokes on the same
    // spot.
    app.document_state.active_layer_id = 1;
    app.tool = Tool::Erase;
    move(50, 5);
    press();
    move(60, 5);
    release();
    // The drag from (50, 5) to (60, 5) cuts only the active layer's line at y = 10, which keeps
    // its first point.
    EXPECT_EQ(points_of(layers[1].strokes.at(0)), (Points{{0, 10}}));
    EXPECT_EQ(layers[0].strokes.size(), 2u);
    EXPECT_EQ(points_of(layers[0].strokes[0]), (Points{{0, 0}, {100, 0}}));
    EXPECT_EQ(points_of(layers[2].strokes.at(0)), (Points{{0, 5}, {100, 5}}));
}

TEST_F(CanvasTools, EraserRadiusIsTheLargerOfBrushSizeAnd5OverTheZoomAndAtLeast2) {
    struct Case {
        float brush_size, zoom;
        std::string line;
    } cases[] = {
        {10, 20, "INFO tamsk::app: Erase: at (0.00, 0.00), radius: 2.00, candidates: 0"},
        {10, 1, "INFO tamsk::app: Erase: at (0.00, 0.00), radius: 10.00, candidates: 0"},
        {3, 1, "INFO tamsk::app: Erase: at (0.00, 0.00), radius: 5.00, candidates: 0"},
        {100, 0.5f, "INFO tamsk::app: Erase: at (0.00, 0.00), radius: 200.00, candidates: 0"},
    };
    // With these numbers, the logged radius is the larger of brush_size / zoom and 5 / zoom,
    // raised to at least 2. Size 10 at zoom 20 gives 0.5 and 0.25, so 2. Size 3 at zoom 1 gives 5.
    // Size 100 at zoom 0.5 gives 200.
    for (const Case& c : cases) {
        app.brush_size = c.brush_size;
        app.zoom = c.zoom;
        app.erase_at({0, 0});
        EXPECT_TRUE(logs.has(c.line)) << c.line;
    }
}

TEST_F(CanvasTools, EraserDragIsOneSessionWithOneUndoStepUntilTheRelease) {
    set_strokes({make_stroke({{0, 0}, {100, 0}}), make_stroke({{0, 40}, {100, 40}})});
    app.tool = Tool::Erase;
    move(50, 0);
    press();
    EXPECT_TRUE(drag_of<EraserDrag>(app));
    move(50, 40);  // the drag cuts the second stroke too
    EXPECT_EQ(strokes().size(), 2u);
    EXPECT_EQ(points_of(strokes()[1]), (Points{{0, 40}}));
    // A second press with no release between stays in the same session: it counts a second click
    // but takes no second snapshot.
    press();  // its release was lost over a GUI window
    EXPECT_EQ(app.document_state.undo_stack().size(), 1u);
    EXPECT_EQ(drag_of<EraserDrag>(app)->erase_click_count, 2u);
    release();
    EXPECT_TRUE(no_drag(app));
    // A press after the release opens a new session, which takes its own snapshot; the logged
    // stack sizes 0 and 1 show the two.
    press();
    EXPECT_EQ(app.document_state.undo_stack().size(), 2u);

    EXPECT_TRUE(logs.has("INFO tamsk::app: Erase: Click #1, saving undo state (undo stack size: 0)"));
    EXPECT_TRUE(logs.has("INFO tamsk::app: Erase: Click #2 (undo already saved this session)"));
    EXPECT_TRUE(logs.has("INFO tamsk::app: Erase: Mouse released (session had 2 clicks total)"));
    EXPECT_TRUE(logs.has("INFO tamsk::app: Erase: Click #1, saving undo state (undo stack size: 1)"));
    // The snapshot holds the drawing from before the drag.
    app.undo();
    app.undo();
    EXPECT_EQ(points_of(strokes()[0]), (Points{{0, 0}, {100, 0}}));
}

TEST_F(CanvasTools, ColourPickerTakesTheLaterLayerAndStrokeAndTestsPointsOnly) {
    struct Case {
        const char* what;
        bool second_layer_visible;
        Point at;
        std::array<float, 4> picked;
    } cases[] = {
        {"later layer wins", true, {0, 0}, BLUE},
        {"hidden layers are skipped; later stroke wins", false, {0, 0}, GREEN},
        {"middle of a long segment finds nothing", true, {50, 0}, {0, 0, 0, 1}},
        {"only within the radius", true, {0, 10}, {0, 0, 0, 1}},
    };
    // Layer 2's blue dot at (3, 0) is 3 from the first click. With that layer hidden, the green
    // stroke, later in layer 1, wins over the red one. Only points are tested, so (50, 0), 50 from
    // the nearest point, finds nothing. (0, 10) lies exactly at the radius 10 and finds nothing
    // either. Both misses keep the starting colour {0, 0, 0, 1}.
    for (const Case& c : cases) {
        TamskApp a;
        a.document_state.drop_drawing(
            {{0, "Layer 1", true, {make_stroke({{0, 0}, {100, 0}}, 2, BrushType::Circle, RED), make_stroke({{100, 0}, {0, 0}}, 2, BrushType::Circle, GREEN)}},
             {1, "Layer 2", c.second_layer_visible, {make_stroke({{3, 0}}, 2, BrushType::Circle, BLUE)}}});
        a.tool = Tool::ColorPicker;
        a.handle_pointer_move(c.at.x, c.at.y);
        a.handle_mouse_button(ElementState::Pressed, MouseButton::Left);
        EXPECT_EQ(a.brush_color, c.picked) << c.what;
        a.handle_mouse_button(ElementState::Released, MouseButton::Left);
        EXPECT_EQ(a.brush_color, c.picked) << c.what;
        // Picking a colour takes no undo snapshot.
        EXPECT_TRUE(a.document_state.undo_stack().empty());
    }
}

TEST_F(CanvasTools, ColourPickerRadiusIsTheBrushWidthInCanvasUnits) {
    set_strokes({make_stroke({{0, 0}}, 2, BrushType::Circle, GREEN)});
    app.tool = Tool::ColorPicker;
    app.zoom = 4;  // width 2.5
    move(9.6, 0);  // canvas 2.4
    press();
    EXPECT_EQ(app.brush_color, GREEN);
    // The colour is set to red first, so a miss shows as red left unchanged.
    app.brush_color = RED;
    move(10.4, 0);  // canvas 2.6
    press();
    EXPECT_EQ(app.brush_color, RED);
}

// Clicks at random points of random drawings, at random zooms: the colour is the one the
// straightforward search finds, the strokes of the visible layers from the top down. The drawings
// span many chunks and hidden layers; in the second, some widths are below zero or not a number,
// which leaves points outside their strokes' boxes in the index.
TEST_F(CanvasTools, ColourPickerPicksWhatASearchOfEveryStrokeFromTheTopPicks) {
    // Each run draws 1800 strokes into three layers, the middle one hidden, with one colour per
    // stroke index, so a wrong pick identifies its stroke.
    for (const bool odd_widths : {false, true}) {
        std::mt19937 rng(odd_widths ? 32 : 31);
        auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
        app.document_state.new_document();
        std::vector<Layer> layers{first_layer(), {1, "Layer 2", false, {}}, {2, "Layer 3", true, {}}};
        for (int i = 0; i < 1800; ++i) {
            Points points;
            Point p{uniform(-500, 500), uniform(-500, 500)};
            // k counts down from rng() % 6 to 0, giving each stroke one to six points.
            for (int k = static_cast<int>(rng() % 6); k >= 0; --k) {
                points.push_back(p);
                p = {p.x + uniform(-20, 20), p.y + uniform(-20, 20)};
            }
            float width = uniform(0, 8);
            // In the second run, every 97th stroke gets width -30 or NaN.
            if (odd_widths && i % 97 == 0) width = i % 2 == 0 ? -30.0f : std::nanf("");
            const std::array<float, 4> color{static_cast<float>(i) / 1800, 0.5f, 0.5f, 1};
            layers[rng() % 3].strokes.push_back(make_stroke(points, width, BrushType::Circle, color));
        }
        app.document_state.drop_drawing(std::move(layers));
        // The top layer spans at least two chunks, so the search crosses chunk boundaries.
        ASSERT_GE(strokes(2).chunk_count(), 2u);
        app.tool = Tool::ColorPicker;
        int picked = 0;
        for (int click = 0; click < 400; ++click) {
            app.zoom = std::array{0.5f, 1.0f, 3.0f}[rng() % 3];
            app.brush_size = static_cast<float>(1 + rng() % 40);
            const double x = uniform(-300, 300), y = uniform(-300, 300);
            const Point at = app.canvas_point(x, y);
            const float radius = app.brush_width();
            // The reference search takes visible layers from the last down and strokes from the
            // last down, and returns the first point strictly inside the radius. When nothing is
            // found, the colour must stay the {0, 0, 0, 0} set below.
            std::array<float, 4> want = {0, 0, 0, 0};
            bool found = false;
            for (auto layer = app.document_state.layers().rbegin(); !found && layer != app.document_state.layers().rend();
                 ++layer) {
                if (!layer->visible) continue;
                for (auto s = layer->strokes.rbegin(); !found && s != layer->strokes.rend(); ++s) {
                    for (Point q : s->points) {
                        const float dx = q.x - at.x, dy = q.y - at.y;
                        if (dx * dx + dy * dy < radius * radius) {
                            want = s->color;
                            found = true;
                            break;
                        }
                    }
                }
            }
            app.brush_color = {0, 0, 0, 0};
            move(x, y);
            press();
            release();
            ASSERT_EQ(app.brush_color, want) << "odd widths " << odd_widths << ", click " << click;
            picked += found;
        }
        // Between 100 and 300 of the 400 clicks found a stroke, so both hits and misses were
        // checked.
        EXPECT_GT(picked, 100);
        EXPECT_LT(picked, 300);
    }
}

TEST_F(CanvasTools, ControlMiddleDragPansAndReleasingControlFirstKeepsPanning) {
    move(100, 100);
    press(MouseButton::Middle);
    EXPECT_FALSE(app.gesture.pan);  // no Control
    app.modifiers.ctrl = true;
    press(MouseButton::Middle);
    EXPECT_TRUE(app.gesture.pan);
    move(130, 90);
    // The pan follows the pointer's movement: from (100, 100) to (130, 90) is (30, -10).
    EXPECT_EQ(app.pan, (std::array<float, 2>{30, -10}));
    app.modifiers.ctrl = false;
    // A middle release without Control leaves the pan running; only the later release with Control
    // held ends it.
    release(MouseButton::Middle);
    EXPECT_TRUE(app.gesture.pan);
    move(140, 90);
    EXPECT_EQ(app.pan, (std::array<float, 2>{40, -10}));
    app.modifiers.ctrl = true;
    release(MouseButton::Middle);
    EXPECT_FALSE(app.gesture.pan);
    move(200, 200);
    EXPECT_EQ(app.pan, (std::array<float, 2>{40, -10}));
    EXPECT_TRUE(strokes().empty());
    // The right button starts nothing here: no stroke and no undo step.
    press(MouseButton::Right);
    release(MouseButton::Right);
    EXPECT_TRUE(app.document_state.undo_stack().empty());
}

TEST_F(CanvasTools, EraserWhilePanningErasesUnderThePanJustMade) {
    set_strokes({make_stroke({{0, 0}, {0, 100}})});
    app.tool = Tool::Erase;
    app.modifiers.ctrl = true;
    move(100, 50);
    // Control with the middle button starts a pan, and the left press then opens an eraser drag
    // while the pan goes on.
    press(MouseButton::Middle);
    press();  // canvas (100, 50): nothing there
    EXPECT_EQ(strokes().size(), 1u);
    move(150, 50);  // pan (50, 0): the pointer is over canvas (100, 50) again
    EXPECT_EQ(strokes()[0].points.size(), 2u);
    app.modifiers.ctrl = false;
    move(50, 50);  // pan (-50, 0): canvas (100, 50)
    EXPECT_EQ(strokes()[0].points.size(), 2u);
    EXPECT_EQ(app.pan, (std::array<float, 2>{-50, 0}));
    move(-40, 50);  // pan (-140, 0): canvas (100, 50) still; the stroke stays
    app.modifiers.ctrl = true;
    release(MouseButton::Middle);
    move(0, 50);  // no panning now: canvas (140, 50)
    EXPECT_EQ(strokes().size(), 1u);
    move(-140, 50);  // canvas (0, 50): on the stroke
    // The move onto canvas (0, 50) reaches the stroke and leaves only its first point.
    EXPECT_EQ(points_of(strokes()[0]), (Points{{0, 0}}));
}

TEST_F(CanvasTools, WheelZoomsAboutThePointerWithinItsLimits) {
    app.zoom_at_cursor(1);
    EXPECT_EQ(app.zoom, 1.0f);  // no pointer position yet
    EXPECT_EQ(app.pan, (std::array<float, 2>{0, 0}));

    move(200, 100);
    const Point under = app.canvas_point(200, 100);
    app.zoom_at_cursor(1);
    // One wheel step of 1 multiplies the zoom by 1.1, and the canvas point under the pointer stays
    // where it was.
    EXPECT_FLOAT_EQ(app.zoom, 1.1f);
    EXPECT_FLOAT_EQ(app.canvas_point(200, 100).x, under.x);
    EXPECT_FLOAT_EQ(app.canvas_point(200, 100).y, under.y);

    // Each case starts from zoom 1 and no pan at pointer (200, 100). Deltas of any size, even
    // ±1e30, clamp to the zoom limits, and pan and canvas points stay finite.
    struct Case {
        float delta;
        float zoom;
    } cases[] = {{1000, MAX_ZOOM}, {-10, MIN_ZOOM}, {-50, MIN_ZOOM}, {-1e30f, MIN_ZOOM}, {1e30f, MAX_ZOOM}};
    for (const Case& c : cases) {
        app.zoom = 1;
        app.pan = {0, 0};
        app.zoom_at_cursor(c.delta);
        EXPECT_EQ(app.zoom, c.zoom) << c.delta;
        EXPECT_TRUE(std::isfinite(app.pan[0]) && std::isfinite(app.pan[1])) << c.delta;
        Point q = app.canvas_point(0, 0);
        EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y)) << c.delta;
    }
}

// A touch with force 0.5 unless another force is given.
TouchEvent touch(TouchPhase phase, std::uint64_t id, double x, double y, std::optional<double> force = 0.5) {
    return {phase, id, x, y, force};
}

TEST_F(CanvasTools, TouchesWithPalmForcesAreRejectedAndThoseWithoutForceAccepted) {
    struct Case {
        std::optional<double> force;
        std::string line;
    } cases[] = {
        {0.95, "INFO tamsk::app: Touch started: id=3, force=Some(Normalized(0.95)) (rejected - likely palm)"},
        {0.9, "INFO tamsk::app: Touch started: id=3, force=Some(Normalized(0.9)) (rejected - likely palm)"},
        {0.0, "INFO tamsk::app: Touch started: id=3, force=Some(Normalized(0.0)) (rejected - likely palm)"},
        {1.0, "INFO tamsk::app: Touch started: id=3, force=Some(Normalized(1.0)) (rejected - likely palm)"},
        {-0.0, "INFO tamsk::app: Touch started: id=3, force=Some(Normalized(-0.0)) (rejected - likely palm)"},
        {0.30000001192092896, "INFO tamsk::app: Touch started: id=3, force=Some(Normalized(0.30000001192092896)) "
                              "(accepted as primary)"},
        {0.0001, "INFO tamsk::app: Touch started: id=3, force=Some(Normalized(0.0001)) (accepted as primary)"},
        {0.00001, "INFO tamsk::app: Touch started: id=3, force=Some(Normalized(1e-5)) (accepted as primary)"},
        {1.5e-7, "INFO tamsk::app: Touch started: id=3, force=Some(Normalized(1.5e-7)) (accepted as primary)"},
        {1e16, "INFO tamsk::app: Touch started: id=3, force=Some(Normalized(1e16)) (rejected - likely palm)"},
        {std::nan(""), "INFO tamsk::app: Touch started: id=3, force=Some(Normalized(NaN)) (rejected - likely palm)"},
        {std::nullopt, "INFO tamsk::app: Touch started: id=3, force=None (accepted as primary)"},
        {0.5, "INFO tamsk::app: Touch started: id=3, force=Some(Normalized(0.5)) (accepted as primary)"},
    };
    // Going by these cases: forces of 0.9 and up, 0 and -0, 1e16 and NaN are rejected as palms,
    // while 0.5, 0.3 and small positive values down to 1.5e-7 are accepted, as is a touch with no
    // force reading. An accepted touch becomes the primary touch and starts a brush drag.
    for (const Case& c : cases) {
        TamskApp a;
        test::LogCapture lines;
        a.handle_touch(touch(TouchPhase::Started, 3, 10, 20, c.force));
        EXPECT_TRUE(lines.has(c.line)) << c.line;
        const bool accepted = c.line.ends_with("(accepted as primary)");
        EXPECT_EQ(a.gesture.primary_touch_id.has_value(), accepted) << c.line;
        EXPECT_EQ(drag_of<BrushDrag>(a) != nullptr, accepted) << c.line;
    }
}

TEST_F(CanvasTools, APrimaryTouchDrawsAndASecondFingerIsIgnored) {
    app.handle_touch(touch(TouchPhase::Started, 1, 10, 10));
    // Touch 2 starts while touch 1 is primary, so it is rejected, and its move and end are
    // ignored.
    app.handle_touch(touch(TouchPhase::Started, 2, 300, 300));
    app.handle_touch(touch(TouchPhase::Moved, 2, 310, 300));
    app.handle_touch(touch(TouchPhase::Moved, 1, 20, 10));
    app.handle_touch(touch(TouchPhase::Ended, 2, 310, 300));
    EXPECT_EQ(app.gesture.primary_touch_id, 1u);
    app.handle_touch(touch(TouchPhase::Ended, 1, 30, 10));  // no point at the end position
    EXPECT_FALSE(app.gesture.primary_touch_id);
    ASSERT_EQ(strokes().size(), 1u);
    EXPECT_EQ(points_of(strokes()[0]), (Points{{10, 10}, {20, 10}}));
    EXPECT_EQ(app.cursor_position, (std::array<double, 2>{30, 10}));
    EXPECT_TRUE(logs.has("INFO tamsk::app: Touch started: id=2 (rejected - secondary touch, likely palm)"));
    EXPECT_TRUE(logs.has("INFO tamsk::app: Touch ended: id=2 (ignored - not primary touch)"));
    EXPECT_TRUE(logs.has("INFO tamsk::app: Touch ended: id=1 (primary touch released)"));

    // A cancel frees the primary touch as an end does.
    app.handle_touch(touch(TouchPhase::Started, 4, 50, 50));
    app.handle_touch(touch(TouchPhase::Cancelled, 4, 50, 50));
    EXPECT_FALSE(app.gesture.primary_touch_id);
    // The cancelled touch's one-point stroke is kept, making two strokes.
    EXPECT_EQ(strokes().size(), 2u);
}

TEST(TouchRouting, SdlsConstantFullPressureMeansNoForceReading) {
    KeyBindings bindings;
    RoutingState state{&bindings, {}, false, std::nullopt, 1.0};
    struct Case {
        float pressure;
        std::optional<double> force;
    } cases[] = {{1.0f, std::nullopt}, {0.5f, 0.5}, {0.0f, 0.0}};
    // A finger-down with pressure exactly 1.0 is routed with no force, while 0.5 and 0.0 pass
    // through as forces.
    for (const Case& c : cases) {
        SDL_Event e{};
        e.type = SDL_FINGERDOWN;
        e.tfinger.pressure = c.pressure;
        Routing r = route_window_event(e, state, {}, 100, 100);
        auto* t = std::get_if<route::Touch>(&r.action);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->event.force, c.force) << c.pressure;
    }
}

// One random step of a session: a brush stroke, an eraser drag, undo, redo, a layer edit, a new
// view, a save and open of the file, or (unless `keep_document`) a new document. Returns what it
// picked: below 82, an edit that updates a clean index in place where that is cheaper than a
// rebuild.
int CanvasTools::random_step(std::mt19937& rng, const std::filesystem::path& file, bool keep_document,
                             const std::function<void()>& between_moves) {
    // pick takes rng() modulo n, and coord gives whole numbers from -100 to 599.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto coord = [&] { return static_cast<double>(pick(700)) - 100; };
    // Each drag sets a brush size from 1 to 30 and runs between_moves after the press and after
    // each of up to five further moves.
    auto drag = [&](Tool tool) {
        app.tool = tool;
        app.brush_size = static_cast<float>(1 + pick(30));
        move(coord(), coord());
        press();
        between_moves();
        for (int i = pick(6); i > 0; --i) {
            move(coord(), coord());
            between_moves();
        }
        release();
    };
    // With keep_document, pick(99) never returns 99, so the new-document branch is never taken. In
    // each 100, the ranges give 40 brush drags, 30 eraser drags, 7 undos, 5 redos, 10 layer edits,
    // 5 view changes and 2 save-and-opens.
    const int what = pick(keep_document ? 99 : 100);
    if (what < 40) {
        drag(Tool::Brush);
    } else if (what < 70) {
        drag(Tool::Erase);
    } else if (what < 77) {
        app.undo();
    } else if (what < 82) {
        app.redo();
    } else if (what < 92) {
        const std::size_t layers = app.document_state.layers().size();
        LayerPanelActions a;
        switch (pick(8)) {
            case 0: a.add_layer = true; break;
            case 1: a.delete_layer = true; break;
            case 2: a.move_up = true; break;
            case 3: a.move_down = true; break;
            // The two indices may be equal.
            case 4: a.move_layer = {{rng() % layers, rng() % layers}}; break;
            case 5: a.clear_layer = true; break;
            case 6: a.toggle_visibility = rng() % layers; break;
            default: a.select_layer = rng() % layers; break;
        }
        app.apply_layer_actions(a);
    } else if (what < 97) {
        // A new view: strokes drawn far out move the root's bounds.
        app.zoom = std::array{0.05f, 0.5f, 1.0f, 4.0f}[pick(4)];
        app.pan = {static_cast<float>(pick(2000) - 1000), static_cast<float>(pick(2000) - 1000)};
    } else if (what < 99) {
        EXPECT_TRUE(save_document(app.document_state, file));
        // The file just saved is opened again through the open path of
        // new_document_or_prompt_result.
        app.pending_open_path = file;
        app.new_document_or_prompt_result(PromptIntent::Open);
    } else {
        app.new_document_or_prompt_result(PromptIntent::New);
    }
    return what;
}

// A session's start: an empty document, or two layers of many stroke chunks each, kept from a new
// document so that undo and redo compare the chunks the two states share. A small index capacity
// and depth make splits, merges and full deepest leaves common.
void CanvasTools::start_session(int strokes_per_layer) {
    app.document_state.new_document();
    if (strokes_per_layer > 0) {
        LayerPanelActions add;
        add.add_layer = true;
        app.apply_layer_actions(add);
        std::vector<Layer> layers = app.document_state.layers();
        for (int i = 0; i < 2 * strokes_per_layer; ++i) {
            // Stroke i goes to layer i % 2 as a short width-1 segment starting at x = (i % 70) *
            // 10 - 100, y = (i / 140) * 35 - 100.
            const float x = static_cast<float>(i % 70) * 10 - 100, y = static_cast<float>(i / 140) * 35 - 100;
            layers[static_cast<std::size_t>(i % 2)].strokes.push_back(make_stroke({{x, y}, {x + 6, y + 3}}, 1.0f));
        }
        app.document_state.put_layers(std::move(layers));
        // Enough strokes that layer 1 spans more than four chunks.
        ASSERT_GT(strokes(1).chunk_count(), 4u);
        // The history is cleared, so undo cannot step back before this drawing.
        app.document_state.clear_history();
    }
    app.document_state.use_index_shape(2, 6);
    // The index is rebuilt under the new shape before the first step runs.
    app.rebuild_stroke_index();
}

// Random sessions of brush strokes, eraser drags, undo, redo, layer edits, new documents and
// opens, at random views: after every step whose index is clean (strokes, cuts, undo, redo and
// layer edits update it in place where that is cheaper than a rebuild; the rest marks it for the
// rebuild the next frame makes) it is the tree a whole rebuild makes, so every query returns the
// same numbers.
TEST_F(CanvasTools, IndexKeptInPlaceIsTheRebuiltIndexThroughAnySequenceOfEdits) {
    // Seed 11 runs 1500 steps from an empty document, where new documents may occur. Seed 12 runs
    // 300 steps over 1500 strokes a layer and keeps the document.
    const struct {
        unsigned seed;
        int steps;
        int strokes_per_layer;
        int min_in_place;
    } sessions[] = {{11, 1500, 0, 600}, {12, 300, 1500, 120}};
    for (const auto& session : sessions) {
        start_session(session.strokes_per_layer);
        if (HasFatalFailure()) return;
        std::mt19937 rng(session.seed);
        int in_place = 0;
        for (int step = 0; step < session.steps; ++step) {
            const bool was_clean = !app.document_state.index_dirty();
            const int what = random_step(rng, dir / "drawing.tamsk", session.strokes_per_layer > 0);
            // A step counts as in place only when the index was clean before and after it and the
            // step was one of the first 82 kinds.
            if (was_clean && !app.document_state.index_dirty() && what < 82) ++in_place;
            // About three steps in four are followed by a rebuild. The rest leave any dirty index
            // for later steps, which go unchecked until it is clean again.
            if (rng() % 4 != 0) app.rebuild_stroke_index();
            if (!app.document_state.index_dirty()) {
                ASSERT_TRUE(test::index_as_rebuilt(app.document_state))
                    << "seed " << session.seed << ", step " << step << ", edit " << what;
            }
        }
        // Most strokes, cuts, undos and redos were checked as updates in place.
        EXPECT_GT(in_place, session.min_in_place) << "seed " << session.seed;
    }
}

// The same sessions with frames between the steps and between the moves of every drag, some
// steps sharing a frame: each frame's draw list, which keeps the last frame's committed strokes
// while nothing they are culled from changed, is the list culled from nothing. Besides the
// session's own edits, strokes are recoloured after an undo snapshot (their chunk is copied) and
// the window is resized.
TEST_F(CanvasTools, DrawListKeptBetweenFramesIsTheFreshOneThroughAnySequenceOfEdits) {
    // A 320 by 240 window to cull against; case 1 below resizes it.
    app.surface_config.width = 320;
    app.surface_config.height = 240;
    const struct {
        unsigned seed;
        int steps;
        int strokes_per_layer;
    } sessions[] = {{21, 800, 0}, {22, 200, 1500}};
    for (const auto& session : sessions) {
        start_session(session.strokes_per_layer);
        if (HasFatalFailure()) return;
        std::mt19937 rng(session.seed);
        std::string step_name;
        // frame takes the draw list as kept from the last frame, resets culled_from so the list is
        // culled anew, and requires both lists to hold the same strokes in the same order.
        auto frame = [&] {
            const std::vector<const Stroke*> kept = app.collect_visible_strokes();
            app.canvas_mesh.culled_from.reset();
            ASSERT_EQ(kept, app.collect_visible_strokes()) << "seed " << session.seed << ", " << step_name;
        };
        auto sometimes_frame = [&] {
            if (rng() % 2 == 0) frame();
        };
        for (int step = 0; step < session.steps && !HasFatalFailure(); ++step) {
            step_name = "step " + std::to_string(step);
            // Of ten cases, one recolours a stroke after an undo snapshot, one resizes the window,
            // and eight take a session step with frames between its moves.
            switch (rng() % 10) {
                case 0: {
                    std::vector<Layer> layers = app.document_state.layers();
                    Layer& layer = layers[rng() % layers.size()];
                    // A layer with no strokes ends this step without an edit.
                    if (layer.strokes.empty()) break;
                    app.save_undo_state();
                    // edit gives a writable stroke after the snapshot, and the change reaches the
                    // document through put_layers below.
                    layer.strokes.edit(rng() % layer.strokes.size()).color = {0, 0, 1, 0.5f};
                    app.document_state.put_layers(std::move(layers));
                    break;
                }
                case 1:
                    app.surface_config.width = 100 + rng() % 400;
                    app.surface_config.height = 100 + rng() % 400;
                    break;
                default:
                    step_name += ", edit " + std::to_string(random_step(rng, dir / "drawing.tamsk",
                                                                        session.strokes_per_layer > 0, sometimes_frame));
            }
            sometimes_frame();
        }
    }
}

// A document whose largest layer id is the largest 64-bit value: a new layer takes the smallest
// unused id instead of wrapping onto layer 0, and a stroke drawn then goes into the new layer.
TEST_F(CanvasTools, AnAddedLayerAfterTheLargestIdIsNewAndTakesTheNextStroke) {
    const auto file = dir / "ids.tamsk";
    // The file holds two layers, with ids 0 and the largest 64-bit value.
    test::write_file(file, R"({"version":"2.0","layers":[{"id":0,"name":"a","strokes":[]},)"
                           R"({"id":18446744073709551615,"name":"b","strokes":[]}]})");
    app.pending_open_path = file;
    app.new_document_or_prompt_result(PromptIntent::Open);
    ASSERT_EQ(app.document_state.layers().size(), 2u);
    // After loading, next_layer_id is 1, the smallest id not in use.
    EXPECT_EQ(app.document_state.next_layer_id, 1u);

    LayerPanelActions add;
    add.add_layer = true;
    app.apply_layer_actions(add);
    app.apply_layer_actions(add);
    std::vector<std::uint64_t> ids;
    for (const Layer& l : app.document_state.layers()) ids.push_back(l.id);
    // The two added layers take 1 and 2, the smallest unused ids, and come after the layer holding
    // the largest id.
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{0, std::numeric_limits<std::uint64_t>::max(), 1, 2}));
    EXPECT_EQ(app.document_state.layers()[3].name, "Layer 3");

    // The click adds a one-point stroke.
    move(10, 10);
    press();
    release();
    // The stroke went to the last added layer, not to layer 0.
    EXPECT_TRUE(strokes(0).empty());
    EXPECT_EQ(strokes(3).size(), 1u);
}

}  // namespace
