// The open document: stroke index rebuilds, undo and redo, layer edits and new documents.
#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "document_manager.h"
#include "log_capture.h"
#include "stroke_index_check.h"
#include "stroke_support.h"

namespace {

// A single-point stroke of width 2 by default; the index widens a box by half the width, so dot(1,
// 1) covers (0,0)-(2,2).
Stroke dot(float x, float y, float width = 2) { return test::drawn_stroke({{x, y}}, width); }

// Layers with the given ids named "L<id>", each holding one stroke.
DocumentState with_layers(std::vector<std::uint64_t> ids, std::uint64_t active) {
    DocumentState state;
    std::vector<Layer> layers;
    for (std::uint64_t id : ids) layers.push_back({id, "L" + std::to_string(id), true, {dot(1, 1)}});
    // Replaces every layer at once. The rebuild right after it lets each case start from an index
    // that matches its strokes, so a later change of revision comes from the edit under test.
    state.drop_drawing(std::move(layers));
    state.rebuild_stroke_index();
    // Set after the rebuild and never checked against the ids, so it can name no layer at all, as
    // the case with active id 9 needs.
    state.active_layer_id = active;
    // One past the largest id: ids {0, 1, 2, 3, 4} give 5, the id the "add after ids 0..4" case
    // expects. Callers pass at least one id, since max_element is dereferenced. With the 64-bit
    // maximum among the ids this sum wraps, so such tests set the next id themselves.
    state.next_layer_id = *std::max_element(ids.begin(), ids.end()) + 1;
    return state;
}

// Layer ids in list order, the form the layer-edit tables compare against.
std::vector<std::uint64_t> ids_of(const DocumentState& state) {
    std::vector<std::uint64_t> ids;
    for (const Layer& l : state.layers()) ids.push_back(l.id);
    return ids;
}

// The tests rely on no order in what the index returns, so sorting lets whole result lists be
// compared.
std::vector<std::size_t> sorted_query(const DocumentState& state, Rect r) {
    auto found = state.stroke_index().query(r);
    std::sort(found.begin(), found.end());
    return found;
}

TEST(DocumentState, StartsWithOneVisibleLayerAndACleanSlate) {
    DocumentState state;
    ASSERT_EQ(state.layers().size(), 1u);
    // The default document: id 0, named "Layer 1", visible, with no strokes.
    EXPECT_EQ(state.layers()[0], (Layer{0, "Layer 1", true, {}}));
    // With no strokes the index keeps its default square of ±10000. A document whose only stroke
    // has no points falls back to the same square.
    EXPECT_EQ(state.stroke_index().bounds(), (Rect{-10000, -10000, 10000, 10000}));
    EXPECT_TRUE(state.undo_stack().empty() && state.redo_stack().empty());
    EXPECT_FALSE(state.current_file_path);
    EXPECT_EQ(state.active_layer_id, 0u);
    EXPECT_EQ(state.next_layer_id, 1u);
    EXPECT_FALSE(state.index_dirty());
    EXPECT_FALSE(state.has_unsaved_changes);
    // active_layer() looks the active id up among the layers. An id that no layer has gives
    // nullptr, not some other layer.
    EXPECT_EQ(state.active_layer(), &state.layers()[0]);
    state.active_layer_id = 9;
    EXPECT_EQ(state.active_layer(), nullptr);
}

TEST(StrokeIndex, RebuildNumbersStrokesOverAllLayersAndWidensBoxes) {
    DocumentState state;
    // A stroke with no points gives no box, so its number 1 is taken but never found.
    Stroke empty({0, 0, 0, 1}, 4, BrushType::Circle);
    Stroke with_nan = dot(300, 300, 10);
    // The NaN x stays out of the box while its y of 310 still counts. Plus half the width of 10
    // this makes the 315 in the expected bounds.
    with_nan.points.push_back({NAN, 310});
    // Strokes are numbered layer by layer in list order: 0 and 1 in layer "a", 2 and 3 in the
    // hidden layer. Hidden layers are indexed too.
    state.drop_drawing({{0, "a", true, {dot(0, 0, 10), empty}}, {1, "hidden", false, {dot(100, 0, 10), with_nan}}});
    // Sets the leaf capacity and the default depth, checked as 8 below, and leaves the index
    // dirty. Nothing is built until rebuild_stroke_index.
    state.use_index_shape(3, DEFAULT_INDEX_MAX_DEPTH);
    EXPECT_TRUE(state.index_dirty());
    state.rebuild_stroke_index();
    EXPECT_FALSE(state.index_dirty());
    EXPECT_EQ(state.stroke_index().capacity(), 3u);
    EXPECT_EQ(state.stroke_index().max_depth(), 8u);
    // The union of the boxes (-5,-5)-(305,315) plus 1000 on every side.
    EXPECT_EQ(state.stroke_index().bounds(), (Rect{-1005, -1005, 1305, 1315}));
    // Number 1 has no points and is never returned; the hidden layer's strokes are 2 and 3.
    EXPECT_EQ(sorted_query(state, {-2000, -2000, 2000, 2000}), (std::vector<std::size_t>{0, 2, 3}));
    // Half the width widens the box: (95,-5)-(105,5) meets a point at x = 104.9.
    auto near = state.stroke_index().query({104.9f, 0, 104.9f, 0});
    // Only membership is checked here; the query may return other strokes as well.
    EXPECT_NE(std::find(near.begin(), near.end(), 2u), near.end());
    // The document names the same strokes by layer and place, in drawing order.
    EXPECT_EQ(state.strokes_near({-2000, -2000, 2000, 2000}), (std::vector<StrokePlace>{{0, 0}, {1, 0}, {1, 1}}));

    // Not dirty: nothing is rebuilt.
    const QuadTree::Revision built = state.stroke_index().revision();
    // A second rebuild with the index clean must return early. The unchanged revision shows that
    // no new tree was made.
    state.rebuild_stroke_index();
    EXPECT_EQ(state.stroke_index().revision(), built);
}

TEST(StrokeIndex, FarStrokesAreIndexedAndEmptyDocumentsUseTheDefaultBounds) {
    DocumentState state;
    // A stroke far outside the default square: the bounds grow to fit it and are not clamped to
    // ±10000.
    state.drop_drawing({{0, "Layer 1", true, {dot(50000, -70000, 4)}}});
    state.rebuild_stroke_index();
    // Half the width of 4 gives the box (49998,-70002)-(50002,-69998). A margin of 1000 on every
    // side gives the expected rect.
    EXPECT_EQ(state.stroke_index().bounds(), (Rect{48998, -71002, 51002, -68998}));
    EXPECT_EQ(state.stroke_index().query({49990, -70010, 50010, -69990}), std::vector<std::size_t>{0});

    // Only a stroke without points: there is no box to fit, so the default bounds return and even
    // a query of ±1e9 finds nothing.
    state.drop_drawing({{0, "Layer 1", true, {Stroke({0, 0, 0, 1}, 4, BrushType::Circle)}}});
    state.rebuild_stroke_index();
    EXPECT_EQ(state.stroke_index().bounds(), (Rect{-10000, -10000, 10000, 10000}));
    EXPECT_TRUE(state.stroke_index().query({-1e9f, -1e9f, 1e9f, 1e9f}).empty());
}

TEST(UndoHistory, SnapshotsSlideAtFiftyWithTheirLogLines) {
    DocumentState state;
    state.drop_drawing({{0, "Layer 1", true, {dot(1, 1), dot(2, 2)}}});
    // Collects the lines logged from here on, so each capture sees only what follows it.
    test::LogCapture log;
    // Each entry is marked by its next layer id.
    for (int i = 0; i < 50; ++i) {
        // A distinct next id in each snapshot lets the test tell which one an overflow dropped.
        state.next_layer_id = 100 + static_cast<std::uint64_t>(i);
        state.save_undo_state();
    }
    // Fifty saves fill the stack exactly. The line reports the layer count, the strokes summed
    // over the layers and the size against the limit of 50.
    EXPECT_EQ(log.lines().back(),
              "INFO tamsk::document_manager: Saved undo state: 1 layers, 2 total strokes, undo stack size: 50/50");
    // Reaching the limit is not yet overflow: only a save onto a full stack evicts.
    EXPECT_FALSE(log.has("INFO tamsk::document_manager: Undo stack full, removing oldest entry"));

    // The front of the stack is the oldest snapshot, the one tagged 100.
    EXPECT_EQ(state.undo_stack().front().next_layer_id, 100u);
    test::LogCapture full;
    // The 51st save drops the oldest entry and logs that before its own save line, so the size
    // stays at 50.
    state.save_undo_state();
    EXPECT_EQ(full.lines(), (std::vector<std::string>{
                                "INFO tamsk::document_manager: Undo stack full, removing oldest entry",
                                "INFO tamsk::document_manager: Saved undo state: 1 layers, 2 total strokes, undo stack "
                                "size: 50/50",
                            }));
    EXPECT_EQ(state.undo_stack().size(), 50u);
    EXPECT_EQ(state.undo_stack().front().next_layer_id, 101u);  // the oldest went
    // Saving a snapshot is what marks the document as changed.
    EXPECT_TRUE(state.has_unsaved_changes);
}

TEST(UndoHistory, UndoAndRedoSwapWholeStates) {
    DocumentState state;
    state.drop_drawing({{0, "Layer 1", true, {dot(1, 1)}}});
    // A cached mesh is set by hand so the comparison after undo covers the caches as well as the
    // points.
    state.layers()[0].strokes[0].cached_vertices = {{1, 1}, {2, 2}, {3, 3}};
    state.layers()[0].strokes[0].mesh_dirty = false;
    const Layer one_stroke = state.layers()[0];

    state.save_undo_state();
    state.add_stroke(dot(5, 5));
    // The flag, the rebuilt index and the path are all set after the snapshot, so the checks after
    // undo show which of them undo overwrites.
    state.has_unsaved_changes = false;
    state.rebuild_stroke_index();
    state.current_file_path = "/a/file.tamsk";

    test::LogCapture log;
    state.undo();
    EXPECT_EQ(state.layers()[0], one_stroke);  // caches come back as they were
    EXPECT_TRUE(state.has_unsaved_changes);
    // After undo the index is either marked dirty or already matches the restored strokes; either
    // state is accepted.
    EXPECT_TRUE(state.index_dirty() || test::index_as_rebuilt(state));
    EXPECT_EQ(state.current_file_path, "/a/file.tamsk");
    EXPECT_TRUE(state.undo_stack().empty());
    // Undo pushes the state it replaced onto the redo stack, and redo moves it back.
    ASSERT_EQ(state.redo_stack().size(), 1u);

    state.redo();
    EXPECT_EQ(state.layers()[0].strokes.size(), 2u);
    EXPECT_EQ(state.undo_stack().size(), 1u);
    EXPECT_TRUE(state.redo_stack().empty());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"INFO tamsk::document_manager: Undo performed",
                                                     "INFO tamsk::document_manager: Redo performed"}));

    // A new edit after an undo drops what could have been redone.
    state.undo();
    // Saving a snapshot clears the redo stack, so the two-stroke state undone just before is lost.
    state.save_undo_state();
    EXPECT_TRUE(state.redo_stack().empty());

    // Empty stacks: nothing changes and nothing is logged.
    DocumentState fresh;
    test::LogCapture quiet;
    // Undo and redo on empty stacks change nothing: no log line, no unsaved flag and no dirty
    // index.
    fresh.undo();
    fresh.redo();
    EXPECT_TRUE(quiet.lines().empty());
    EXPECT_FALSE(fresh.has_unsaved_changes);
    EXPECT_FALSE(fresh.index_dirty());
}

TEST(LayerEdits, EachRequestWithItsSnapshotAndFlags) {
    struct Case {
        const char* what;
        std::vector<std::uint64_t> ids;
        std::uint64_t active;
        LayerPanelActions actions;
        std::vector<std::uint64_t> ids_after;
        std::uint64_t active_after;
        std::size_t snapshots;
        // Tracked through the index revision: true when the edit changed which number a stroke
        // has, so the index had to be rebuilt.
        bool renumbered;  // the strokes' numbers moved or went
    };
    // Builds one LayerPanelActions with only the requests the given setter turns on.
    auto act = [](auto set) {
        LayerPanelActions a;
        set(a);
        return a;
    };
    // The table pins down several rules. A snapshot is taken before any request that might change
    // the layers, even when it then changes nothing: move up when last, a stale drag, delete with
    // no active layer. Selecting, a drag onto itself and deleting the only layer take none. After
    // a delete the active layer is the one now at the deleted place, or the one before it when the
    // last layer went. Moving up means towards the end of the list. A drag {from, to} moves the
    // layer at position from to position to.
    std::vector<Case> cases = {
        {"add", {0}, 0, act([](auto& a) { a.add_layer = true; }), {0, 1}, 1, 1, false},
        {"add after ids 0..4", {0, 1, 2, 3, 4}, 2, act([](auto& a) { a.add_layer = true; }), {0, 1, 2, 3, 4, 5}, 5, 1,
         false},
        {"delete with one layer", {0}, 0, act([](auto& a) { a.delete_layer = true; }), {0}, 0, 0, false},
        {"delete middle active", {0, 1, 2}, 1, act([](auto& a) { a.delete_layer = true; }), {0, 2}, 2, 1, true},
        {"delete last active", {0, 1, 2}, 2, act([](auto& a) { a.delete_layer = true; }), {0, 1}, 1, 1, true},
        {"delete without an active layer", {0, 1}, 9, act([](auto& a) { a.delete_layer = true; }), {0, 1}, 9, 1, false},
        {"move up", {0, 1, 2}, 0, act([](auto& a) { a.move_up = true; }), {1, 0, 2}, 0, 1, true},
        {"move up when last", {0, 1, 2}, 2, act([](auto& a) { a.move_up = true; }), {0, 1, 2}, 2, 1, false},
        {"move down", {0, 1, 2}, 2, act([](auto& a) { a.move_down = true; }), {0, 2, 1}, 2, 1, true},
        {"move down when first", {0, 1, 2}, 0, act([](auto& a) { a.move_down = true; }), {0, 1, 2}, 0, 1, false},
        {"drag to the bottom", {0, 1, 2}, 0, act([](auto& a) { a.move_layer = {{2, 0}}; }), {2, 0, 1}, 0, 1, true},
        {"drag to the top", {0, 1, 2}, 0, act([](auto& a) { a.move_layer = {{0, 2}}; }), {1, 2, 0}, 0, 1, true},
        {"drag onto itself", {0, 1, 2}, 0, act([](auto& a) { a.move_layer = {{1, 1}}; }), {0, 1, 2}, 0, 0, false},
        {"drag to a stale position", {0, 1}, 0, act([](auto& a) { a.move_layer = {{0, 5}}; }), {0, 1}, 0, 1, false},
        {"select", {0, 1, 2}, 0, act([](auto& a) { a.select_layer = 1; }), {0, 1, 2}, 1, 0, false},
        {"select a stale position", {0, 1}, 0, act([](auto& a) { a.select_layer = 7; }), {0, 1}, 0, 0, false},
        {"clear", {4}, 4, act([](auto& a) { a.clear_layer = true; }), {4}, 4, 1, true},
        {"toggle", {0, 1}, 0, act([](auto& a) { a.toggle_visibility = 1; }), {0, 1}, 0, 1, false},
        // In their fixed order: the new layer is added, then deleted (it is active), then layer 0 selected.
        {"add, delete and select at once", {0, 1}, 1, act([](auto& a) {
             // The add and the delete take one snapshot each, which makes the count of 2. The
             // select takes none.
             a.add_layer = true;
             a.delete_layer = true;
             a.select_layer = 0;
         }),
         {0, 1}, 0, 2, false},
    };
    for (const Case& c : cases) {
        DocumentState state = with_layers(c.ids, c.active);
        LayerRenameState rename;
        // The revision before the edit; comparing it afterwards tells whether the edit rebuilt the
        // index.
        const QuadTree::Revision before = state.stroke_index().revision();
        state.apply_layer_actions(rename, c.actions);
        EXPECT_EQ(ids_of(state), c.ids_after) << c.what;
        EXPECT_EQ(state.active_layer_id, c.active_after) << c.what;
        EXPECT_EQ(state.undo_stack().size(), c.snapshots) << c.what;
        // The unsaved flag is set exactly when a snapshot was taken.
        EXPECT_EQ(state.has_unsaved_changes, c.snapshots > 0) << c.what;
        EXPECT_EQ(state.stroke_index().revision() != before, c.renumbered) << c.what;
        // Whatever the request, the index afterwards is the one a rebuild from the current layers
        // would give.
        EXPECT_TRUE(test::index_as_rebuilt(state)) << c.what;
    }
}

TEST(LayerEdits, AddedLayersAreNamedAfterTheirIdAndUndoRestoresTheNextId) {
    DocumentState state;
    LayerRenameState rename;
    LayerPanelActions add;
    add.add_layer = true;
    state.apply_layer_actions(rename, add);
    // An added layer is named after its id plus one: id 1 becomes "Layer 2".
    EXPECT_EQ(state.layers().back(), (Layer{1, "Layer 2", true, {}}));
    EXPECT_EQ(state.next_layer_id, 2u);
    // The snapshot holds next_layer_id as well, so undo brings it back to 1 and the next add
    // reuses id 1 and its name.
    state.undo();
    EXPECT_EQ(state.next_layer_id, 1u);
    state.apply_layer_actions(rename, add);
    EXPECT_EQ(state.layers().back().name, "Layer 2");
    EXPECT_EQ(state.layers().back().id, 1u);

    LayerPanelActions toggle;
    toggle.toggle_visibility = 0;
    // Each toggle takes its own snapshot, so two undos step back one visibility change at a time.
    state.apply_layer_actions(rename, toggle);
    state.apply_layer_actions(rename, toggle);
    EXPECT_TRUE(state.layers()[0].visible);
    state.undo();
    EXPECT_FALSE(state.layers()[0].visible);
    state.undo();
    EXPECT_TRUE(state.layers()[0].visible);

    LayerPanelActions clear;
    clear.clear_layer = true;
    state.drop_drawing({{0, "Layer 1", true, {dot(1, 1)}}, {1, "Layer 2", true, {dot(2, 2)}}});
    state.apply_layer_actions(rename, clear);
    EXPECT_TRUE(state.layers()[0].strokes.empty());  // always the first layer
    EXPECT_EQ(state.layers()[1].strokes.size(), 1u);
}

// Ids stay unique at the top of the 64-bit range: the id after the largest possible one is the
// smallest unused id, never a wrap to 0.
TEST(LayerEdits, AddedLayersNeverReuseAnIdAtTheLargestId) {
    // At the top of the 64-bit range, adding one to the next id would wrap.
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::vector<std::uint64_t> ids;
        std::uint64_t next;
        // The ids of the three new layers, in the order they were added at the end of the list.
        std::vector<std::uint64_t> added;  // by three adds
        std::string first_name;
    } cases[] = {
        {{0, top}, 1, {1, 2, 3}, "Layer 2"},
        {{0, 1, 2, 4, top}, 3, {3, 5, 6}, "Layer 4"},
        {{0, top - 1}, top, {top, 1, 2}, "Layer 18446744073709551616"},
    };
    // The cases cover three situations. After ids {0, top} the ids run 1, 2, 3. Starting from 3,
    // the id 4 is skipped because a layer already has it. Starting at top, top is used first, and
    // the next add goes back to the smallest unused id, 1. The first name is the id plus one
    // written in decimal, so for top it is a number past 64 bits, not "Layer 0".
    for (const Case& c : cases) {
        DocumentState state = with_layers(c.ids, c.ids.front());
        // with_layers would derive max + 1, which wraps to 0 when top is among the ids, so each
        // case sets the next id itself.
        state.next_layer_id = c.next;
        LayerRenameState rename;
        LayerPanelActions add;
        add.add_layer = true;
        for (int i = 0; i < 3; ++i) state.apply_layer_actions(rename, add);
        std::vector<std::uint64_t> ids = ids_of(state);
        EXPECT_EQ(std::vector<std::uint64_t>(ids.begin() + static_cast<std::ptrdiff_t>(c.ids.size()), ids.end()), c.added)
            << c.first_name;
        EXPECT_EQ(state.layers()[c.ids.size()].name, c.first_name);
        // Each add makes the new layer active, so the last one added is active.
        EXPECT_EQ(state.active_layer_id, c.added.back());
    }
}

TEST(LayerEdits, RenameTrimsTextAndAlwaysEndsTheRename) {
    struct Case {
        std::string text;
        std::size_t position;
        std::string name_after;
        std::size_t snapshots;
    };
    // The cases cover trimming at both ends, of ASCII whitespace and of Unicode spaces such as
    // U+3000, U+00A0 and U+2003, while é is kept. A text that trims to nothing leaves the name
    // alone and takes no snapshot. A stale position 9 renames nothing, yet a snapshot is still
    // taken.
    for (const Case& c : {Case{"  Sky  ", 1, "Sky", 1}, Case{"\t\u3000Ink\u00A0\n", 1, "Ink", 1},
                          Case{"   ", 1, "L1", 0}, Case{"", 1, "L1", 0}, Case{"\u2003", 1, "L1", 0},
                          Case{"Stale", 9, "L1", 1}, Case{" é ", 1, "é", 1}}) {
        DocumentState state = with_layers({0, 1}, 0);
        LayerRenameState rename;
        LayerPanelActions start;
        start.start_rename = 1;
        // Starting a rename by position records that layer's id and copies its current name into
        // the edit text, without a snapshot.
        state.apply_layer_actions(rename, start);
        EXPECT_EQ(rename.renaming_layer_id, 1u);
        EXPECT_EQ(rename.rename_text, "L1");
        EXPECT_TRUE(state.undo_stack().empty());

        LayerPanelActions commit;
        // The commit carries its own position and text, and that text is what gets applied; the
        // copy held in rename plays no part.
        commit.rename = {{c.position, c.text}};
        state.apply_layer_actions(rename, commit);
        EXPECT_EQ(state.layers()[1].name, c.name_after) << c.text;
        EXPECT_EQ(state.undo_stack().size(), c.snapshots) << c.text;
        // The rename ends whatever the outcome, refused and stale commits included.
        EXPECT_FALSE(rename.renaming_layer_id) << c.text;
        EXPECT_TRUE(rename.rename_text.empty()) << c.text;
    }
}

TEST(NewDocument, ResetsLayersHistoryAndPath) {
    DocumentState state = with_layers({3, 8}, 8);
    // Save, undo, save: this leaves history on the stacks for new_document to discard.
    state.save_undo_state();
    state.undo();
    state.save_undo_state();
    state.current_file_path = "/x.tamsk";
    test::LogCapture log;
    state.new_document();
    EXPECT_EQ(log.lines(), std::vector<std::string>{"INFO tamsk::document_manager: New document created"});
    ASSERT_EQ(state.layers().size(), 1u);
    EXPECT_EQ(state.layers()[0], (Layer{0, "Layer 1", true, {}}));
    EXPECT_EQ(state.active_layer_id, 0u);
    EXPECT_EQ(state.next_layer_id, 1u);
    EXPECT_FALSE(state.current_file_path);
    // new_document marks the index dirty instead of rebuilding it, so a rebuild is due before the
    // next query.
    EXPECT_TRUE(state.index_dirty());
    EXPECT_FALSE(state.has_unsaved_changes);
    // The history is gone with the old document: undo and redo find empty stacks and change
    // nothing, not even the unsaved flag.
    state.undo();
    state.redo();
    EXPECT_EQ(state.layers().size(), 1u);
    EXPECT_FALSE(state.has_unsaved_changes);
    state.rebuild_stroke_index();
    EXPECT_TRUE(state.stroke_index().query({-1e9f, -1e9f, 1e9f, 1e9f}).empty());
}

}  // namespace

namespace {

// Snapshots share the stroke lists with the document until one side changes them, so an undo
// step on a large drawing costs no copy of its points.
TEST(UndoHistory, SnapshotsShareStrokeDataUntilChanged) {
    DocumentState state;
    state.drop_drawing({{0, "Layer 1", true, {test::drawn_stroke({{0, 0}, {10, 0}})}}});
    state.save_undo_state();

    const Stroke& live = state.layers()[0].strokes[0];
    const Stroke& saved = state.undo_stack().back().layers[0].strokes[0];
    // Right after the save the live stroke and its snapshot hold the same point storage.
    EXPECT_TRUE(live.points.shares_with(saved.points));

    // A copy of the stroke, grown by one point, replaces it. Only the live side changes; the
    // snapshot keeps its two points.
    Stroke longer = live;
    longer.add_point({20, 0});
    state.replace_stroke({0, 0}, {longer});
    EXPECT_FALSE(state.layers()[0].strokes[0].points.shares_with(saved.points));
    EXPECT_EQ(saved.points.size(), 2u);
    // Undo brings back the snapshot's two-point list.
    state.undo();
    EXPECT_EQ(state.layers()[0].strokes[0].points.size(), 2u);
}

}  // namespace
