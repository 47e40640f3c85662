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

struct LayerRenameState;
struct LayerPanelActions;

// The open document. Its layers, stroke index and history change only through the methods below,
// which keep the index right (in place where that is cheaper than a rebuild, else marked for one),
// so the stroke numbers stay a matter of this type alone.
class DocumentState {
public:
    std::optional<std::filesystem::path> current_file_path;
    std::uint64_t active_layer_id = 0;
    std::uint64_t next_layer_id = 1;
    bool has_unsaved_changes = false;

    const std::vector<Layer>& layers() const { return layers_; }  // drawing order, never empty
    // The frame keeps its culling while the tree's revision stays.
    const QuadTree& stroke_index() const { return stroke_index_; }
    // Every stroke's box by stroke number, as the index keeps it (one that meets nothing for a
    // stroke without points). Valid, like the index, while index_dirty() is false.
    std::span<const Rect> stroke_boxes() const { return stroke_boxes_; }
    bool index_dirty() const { return index_dirty_; }
    const std::vector<UndoSnapshot>& undo_stack() const { return undo_stack_; }  // oldest first
    const std::vector<UndoSnapshot>& redo_stack() const { return redo_stack_; }  // most recently undone last

    // The first layer whose id is active_layer_id, if any, and its position.
    const Layer* active_layer() const;
    std::optional<std::size_t> active_position() const;

    // Rebuilds the stroke index from all layers when it is marked dirty.
    void rebuild_stroke_index();
    // The strokes the index names for the area, each once, in drawing order: every stroke whose
    // box meets it and some that do not. Rebuilds the index first when it is marked dirty.
    std::vector<StrokePlace> strokes_near(const Rect& area);
    // Appends a finished stroke to the active layer; without one the stroke is dropped (false).
    bool add_stroke(Stroke stroke);
    // Puts the pieces in place of one stroke of a layer (none: it is removed), as an eraser cut.
    void replace_stroke(StrokePlace at, std::vector<Stroke> pieces);

    // Pushes a deep copy of the layers before an edit; marks the document as changed.
    void save_undo_state();
    void undo();
    void redo();
    // Applies the requests in their fixed order, each after an undo snapshot where it takes one.
    void apply_layer_actions(LayerRenameState& rename, const LayerPanelActions& actions);
    // Puts the layers (never none) in place of the document's, keeping the history; the index is
    // rebuilt before its next use.
    void put_layers(std::vector<Layer> layers);
    // Puts the layers (never none) in place of the document's and drops its history; the index is
    // to be rebuilt. The old strokes are freed off the main thread and their memory given back.
    void drop_drawing(std::vector<Layer> replacement);
    // Replaces the document with one empty layer and no history or file.
    void new_document();
    // Forgets the undo and redo steps, keeping the drawing.
    void clear_history();
    // Starts the index again from an empty root of this capacity and depth, to be rebuilt.
    void use_index_shape(std::size_t capacity, std::size_t max_depth);

private:
    // The index's upkeep, in document_manager.cpp.
    struct Upkeep;

    std::vector<Layer> layers_{first_layer()};
    // Valid while index_dirty_ is clear; kept right in place by the edits above.
    QuadTree stroke_index_;
    std::vector<Rect> stroke_boxes_;
    Rect stroke_union_ = NO_STROKE_BOXES;  // of the boxes
    bool index_dirty_ = false;
    std::vector<UndoSnapshot> undo_stack_;
    std::vector<UndoSnapshot> redo_stack_;
    // The storage of an index the history let go, for the copy the next layer edit files with its
    // undo step: on a large drawing, memory touched for the first time costs more than the edit.
    std::optional<KeptIndex> spare_index_;
};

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

// The box the index keeps for a stroke: its points' extent widened by half its width; NaN
// coordinates take no part, and a stroke without points gets a box that meets nothing.
Rect stroke_box(const Stroke& stroke);
// The box of a stroke's points widened by half its width, as the index keeps it.
Rect widened_by_half_width(const Rect& points, float width);
