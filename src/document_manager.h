#pragma once
// The open document: its layers with the stroke index, the undo history, the layer edits of the
// Layers window and making a new document. TamskApp wraps each operation in a method of its name.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "document.h"
#include "quadtree.h"

inline constexpr std::size_t MAX_UNDO_STEPS = 50;

// The union of no boxes: its min x is not finite.
inline constexpr Rect NO_STROKE_BOXES{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};

// A stroke index with the boxes it was built from.
struct KeptIndex {
    QuadTree tree;
    std::vector<Rect> boxes;
    Rect all = NO_STROKE_BOXES;
};

struct UndoSnapshot {
    std::vector<Layer> layers;
    std::uint64_t active_layer_id = 0;
    std::uint64_t next_layer_id = 0;
    // The index of these layers, where an edit or an undo had to rebuild it whole: taking it back
    // is then free. Only the top entry of each stack keeps one.
    std::shared_ptr<KeptIndex> index;
};

// Where a stroke lies: its layer's position in `layers` and its position in that layer.
struct StrokePlace {
    std::size_t layer = 0;
    std::size_t position = 0;
    friend bool operator==(const StrokePlace&, const StrokePlace&) = default;
};

struct DocumentState {
    std::vector<Layer> layers{first_layer()};  // drawing order, never empty
    // Valid while index_dirty is clear. The stroke edits below keep it (and the boxes it was
    // built from) right in place; whoever changes the layers otherwise marks it dirty. The frame
    // keeps its culling while the tree's revision stays.
    QuadTree stroke_index;
    // What the index was built from, kept for its in-place updates: every stroke's box by stroke
    // number (one that meets nothing for a stroke without points) and the union of the boxes.
    std::vector<Rect> stroke_boxes;
    Rect stroke_union = NO_STROKE_BOXES;
    std::vector<UndoSnapshot> undo_stack;      // oldest first
    std::vector<UndoSnapshot> redo_stack;      // most recently undone last
    std::optional<std::filesystem::path> current_file_path;
    std::uint64_t active_layer_id = 0;
    std::uint64_t next_layer_id = 1;
    bool index_dirty = false;
    bool has_unsaved_changes = false;

    // Rebuilds the stroke index from all layers when it is marked dirty.
    void rebuild_stroke_index();
    // The strokes the index names for the area, each once, in drawing order: every stroke whose
    // box meets it and some that do not. Rebuilds the index first when it is marked dirty.
    std::vector<StrokePlace> strokes_near(const Rect& area);
    // Appends a finished stroke to the active layer; without one the stroke is dropped (false).
    bool add_stroke(Stroke stroke);
    // Puts the pieces in place of one stroke of a layer (none: it is removed), as an eraser cut.
    void replace_stroke(StrokePlace at, std::vector<Stroke> pieces);
};

// The first layer whose id is active_layer_id, if any.
Layer* active_layer(DocumentState& state);

// An id for a new layer that no layer has: one above the largest, or the smallest unused id when
// the largest is the greatest 64-bit value.
std::uint64_t unused_layer_id(const std::vector<Layer>& layers);

// The rename under way in the Layers window.
struct LayerRenameState {
    std::optional<std::uint64_t> renaming_layer_id;
    std::string rename_text;
};

// One GUI pass's requests of the Layers window; positions are positions in `layers`.
struct LayerPanelActions {
    std::optional<std::size_t> select_layer;
    std::optional<std::size_t> toggle_visibility;
    std::optional<std::size_t> start_rename;
    std::optional<std::pair<std::size_t, std::size_t>> move_layer;  // (from, to)
    std::optional<std::pair<std::size_t, std::string>> rename;      // (position, text)
    bool add_layer = false;
    bool delete_layer = false;
    bool move_up = false;
    bool move_down = false;
    bool clear_layer = false;
};

// Pushes a deep copy of the layers before an edit; marks the document as changed.
void save_undo_state(DocumentState& state);
void undo(DocumentState& state);
void redo(DocumentState& state);

// Applies the requests in their fixed order, each after an undo snapshot where it takes one.
void apply_layer_actions(DocumentState& state, LayerRenameState& rename, const LayerPanelActions& actions);

// The box the index keeps for a stroke: its points' extent widened by half its width; NaN
// coordinates take no part, and a stroke without points gets a box that meets nothing.
Rect stroke_box(const Stroke& stroke);
// The box of a stroke's points widened by half its width, as the index keeps it.
Rect widened_by_half_width(const Rect& points, float width);

// Puts the layers in place of the document's and drops its history; the index is to be rebuilt.
// The old strokes are freed off the main thread and their memory given back to the system.
void drop_drawing(DocumentState& state, std::vector<Layer> replacement);

// Replaces the document with one empty layer and no history or file.
void new_document(DocumentState& state);
