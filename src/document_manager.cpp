#include "document_manager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "platform/freed_memory.h"
#include "platform/logging.h"
#include "platform/path_text.h"
#include "worker_pool.h"

namespace {

spdlog::logger& manager_log() { return logging::logger("tamsk::document_manager"); }

// The chunks of every layer's strokes in stroke-number order.
using Chunks = std::vector<std::span<const Stroke>>;
Chunks chunks_in_order(const std::vector<Layer>& layers) {
    Chunks all;
    for (const Layer& layer : layers) {
        for (std::size_t c = 0; c < layer.strokes.chunk_count(); ++c) all.push_back(layer.strokes.chunk(c));
    }
    return all;
}

// Whether the index may keep a stroke's entry for the other: the same point list (shared, since
// snapshots share them until a change) and width give the same box.
bool same_box(const Stroke& a, const Stroke& b) { return a.points.shares_with(b.points) && a.width == b.width; }

// How many strokes, at most `limit`, from the start (or from the end) of both have boxes the index
// may keep. A chunk the two share holds the same strokes, so it is passed whole; strokes are
// compared only in chunks that differ.
std::size_t common_run(const Chunks& a, const Chunks& b, bool from_end, std::size_t limit) {
    auto chunk = [from_end](const Chunks& chunks, std::size_t c) {
        return from_end ? chunks[chunks.size() - 1 - c] : chunks[c];
    };
    auto stroke = [from_end](std::span<const Stroke> strokes, std::size_t k) -> const Stroke& {
        return from_end ? strokes[strokes.size() - 1 - k] : strokes[k];
    };
    std::size_t run = 0;
    std::size_t ca = 0, ka = 0, cb = 0, kb = 0;  // chunk and stroke within it, on each side
    while (run < limit && ca < a.size() && cb < b.size()) {
        const std::span<const Stroke> x = chunk(a, ca), y = chunk(b, cb);
        if (ka == 0 && kb == 0 && x.data() == y.data() && x.size() == y.size() && run + x.size() <= limit) {
            run += x.size();
            ++ca;
            ++cb;
            continue;
        }
        if (!same_box(stroke(x, ka), stroke(y, kb))) break;
        ++run;
        if (++ka == x.size()) ++ca, ka = 0;
        if (++kb == y.size()) ++cb, kb = 0;
    }
    return run;
}

// The boxes of `count` strokes from stroke number `first` on.
std::vector<Rect> boxes_of(const Chunks& chunks, std::size_t first, std::size_t count) {
    std::vector<Rect> boxes;
    boxes.reserve(count);
    for (std::span<const Stroke> strokes : chunks) {
        if (boxes.size() == count) break;
        if (first >= strokes.size()) {
            first -= strokes.size();
            continue;
        }
        for (std::size_t k = first; k < strokes.size() && boxes.size() < count; ++k) boxes.push_back(stroke_box(strokes[k]));
        first = 0;
    }
    return boxes;
}

std::size_t stroke_count(const Chunks& chunks) {
    std::size_t n = 0;
    for (std::span<const Stroke> strokes : chunks) n += strokes.size();
    return n;
}

// The smallest box holding the union so far, `all`, and the box. A comparison with NaN fails, so
// a NaN coordinate of the box takes no part and the union is never NaN itself; plain comparisons
// let the compiler keep a pass over many boxes in vector registers.
Rect united(const Rect& all, const Rect& box) {
    return {box.min_x < all.min_x ? box.min_x : all.min_x, box.min_y < all.min_y ? box.min_y : all.min_y,
            box.max_x > all.max_x ? box.max_x : all.max_x, box.max_y > all.max_y ? box.max_y : all.max_y};
}

// The root's area for the union of all boxes: the union with a margin, or the default area when
// no stroke has a point.
Rect index_bounds(const Rect& all) {
    return std::isfinite(all.min_x)
               ? Rect{all.min_x - 1000.0f, all.min_y - 1000.0f, all.max_x + 1000.0f, all.max_y + 1000.0f}
               : DEFAULT_INDEX_BOUNDS;
}

// The smallest box holding all of them; NO_STROKE_BOXES for none.
Rect union_of(std::span<const Rect> boxes) {
    Rect all = NO_STROKE_BOXES;
    for (const Rect& box : boxes) all = united(all, box);
    return all;
}

// Whether taking the box away may shrink the union.
bool on_edge_of(const Rect& box, const Rect& all) {
    return box.min_x <= all.min_x || box.min_y <= all.min_y || box.max_x >= all.max_x || box.max_y >= all.max_y;
}

// Threads and trees kept for the index's rebuilds and edits: starting a pool's threads anew for
// each one costs a good part of a frame on a loaded machine, and so does memory touched for the
// first time. A rebuild on another thread while one runs (tests make documents on several) gets
// its own.
struct IndexWork {
    WorkerPool pool;
    std::vector<QuadTree> subtrees;  // for QuadTree::renumber
};
template <typename F>
void with_index_work(F&& f) {
    static IndexWork shared;
    static std::mutex in_use;
    std::unique_lock lock(in_use, std::try_to_lock);
    if (lock.owns_lock()) {
        f(shared);
        return;
    }
    IndexWork own;
    f(own);
}

// The index's boxes of the chunks it was built from, by chunk: the strokes of a chunk that two
// lists share are the same.
class KeptBoxes {
public:
    KeptBoxes() = default;
    KeptBoxes(const Chunks& indexed, const std::vector<Rect>& boxes) : boxes_(&boxes) {
        numbers_.reserve(indexed.size());
        std::size_t number = 0;
        for (std::span<const Stroke> strokes : indexed) {
            numbers_.emplace(strokes.data(), Numbers{number, strokes.size()});
            number += strokes.size();
        }
    }
    // The chunk's boxes, if the index was built from it.
    std::optional<std::span<const Rect>> of(std::span<const Stroke> chunk) const {
        const auto found = numbers_.find(chunk.data());
        if (found == numbers_.end() || found->second.size != chunk.size()) return std::nullopt;
        return std::span<const Rect>(boxes_->data() + found->second.first, chunk.size());
    }

private:
    struct Numbers {
        std::size_t first, size;
    };
    std::unordered_map<const Stroke*, Numbers> numbers_;
    const std::vector<Rect>* boxes_ = nullptr;
};

// Files an index with the stack's top entry, whose layers it describes.
void keep_index_with(std::vector<UndoSnapshot>& stack, KeptIndex&& index) {
    stack.back().index = std::make_shared<KeptIndex>(std::move(index));
}

// Puts the added boxes in place of the removed ones.
void splice_boxes(std::vector<Rect>& boxes, std::size_t first, std::size_t removed, std::span<const Rect> added) {
    const auto at = boxes.begin() + static_cast<std::ptrdiff_t>(first);
    const std::size_t common = std::min(removed, added.size());
    std::copy_n(added.begin(), common, at);
    const auto rest = at + static_cast<std::ptrdiff_t>(common);
    if (removed > common) {
        boxes.erase(rest, at + static_cast<std::ptrdiff_t>(removed));
    } else {
        boxes.insert(rest, added.begin() + static_cast<std::ptrdiff_t>(common), added.end());
    }
}

}  // namespace

// The index's upkeep: every way the document's strokes change keeps the index, the boxes it was
// built from and their union right, or marks the index for a rebuild.
struct DocumentState::Upkeep {
    static std::size_t stroke_number(const DocumentState& state, StrokePlace at);

    // Drops an entry's index, keeping its storage when nothing else holds it.
    static void let_go(DocumentState& state, std::shared_ptr<KeptIndex>& index) {
        if (index && index.use_count() == 1) state.spare_index_ = std::move(*index);
        index.reset();
    }
    static void drop_entries(DocumentState& state, std::vector<UndoSnapshot>& stack) {
        for (UndoSnapshot& entry : stack) let_go(state, entry.index);
        stack.clear();
    }
    // Pushes an entry; only the top entry of a stack keeps an index, so the history holds few.
    static void push_entry(DocumentState& state, std::vector<UndoSnapshot>& stack, UndoSnapshot entry) {
        if (!stack.empty()) let_go(state, stack.back().index);
        stack.push_back(std::move(entry));
    }
    // Storage for an index, from the spare where there is one.
    static KeptIndex storage(DocumentState& state) {
        if (!state.spare_index_) return {};
        KeptIndex spare = std::move(*state.spare_index_);
        state.spare_index_.reset();
        return spare;
    }

    static UndoSnapshot snapshot_of(const DocumentState& state) {
        return {clone_layers(state.layers_), state.active_layer_id, state.next_layer_id, nullptr};
    }

    // A new tree over the boxes, in numbering order, with the old root's capacity and depth.
    static void build_from_boxes(DocumentState& state, WorkerPool& pool) {
        state.stroke_index_.build(index_bounds(state.stroke_union_), state.stroke_boxes_, pool);
    }

    // A whole rebuild from the current strokes: every box from its points, chunk by chunk side by
    // side, unless the index already holds it; then the tree.
    static void rebuild(DocumentState& state, const Chunks& current, const KeptBoxes& kept) {
        std::vector<std::size_t> firsts;  // each chunk's first stroke number
        firsts.reserve(current.size());
        std::size_t count = 0;
        for (std::span<const Stroke> strokes : current) {
            firsts.push_back(count);
            count += strokes.size();
        }
        std::vector<Rect> boxes;
        boxes.reserve(WITH_ROOM * count);
        boxes.resize(count);
        with_index_work([&](IndexWork& work) {
            work.pool.for_each(current.size(), [&](std::size_t c, std::size_t) {
                Rect* out = boxes.data() + firsts[c];
                if (const auto known = kept.of(current[c])) {
                    std::copy(known->begin(), known->end(), out);
                } else {
                    for (const Stroke& stroke : current[c]) *out++ = stroke_box(stroke);
                }
            });
            state.stroke_boxes_ = std::move(boxes);
            state.stroke_union_ = union_of(state.stroke_boxes_);
            build_from_boxes(state, work.pool);
        });
        state.index_dirty_ = false;
    }

    static KeptIndex take_index(DocumentState& state) {
        KeptIndex kept{std::exchange(state.stroke_index_, QuadTree()), std::move(state.stroke_boxes_),
                       state.stroke_union_};
        state.stroke_boxes_.clear();
        state.stroke_union_ = NO_STROKE_BOXES;
        return kept;
    }

    static void put_index(DocumentState& state, KeptIndex&& index) {
        state.stroke_index_ = std::move(index.tree);
        state.stroke_boxes_ = std::move(index.boxes);
        state.stroke_union_ = index.all;
        state.index_dirty_ = false;
    }

    // A whole rebuild after layers were swapped whole by undo and redo: the chunks the indexed
    // layers share with the current ones take their boxes from the index's own list instead of
    // from every point again. The old index goes with the stack's top entry, which holds the
    // layers it describes.
    static void rebuild_keeping_boxes(DocumentState& state, const Chunks& indexed, const Chunks& current,
                                      std::vector<UndoSnapshot>& indexed_in) {
        if (state.stroke_boxes_.size() != stroke_count(indexed)) {  // the index does not describe these strokes
            state.index_dirty_ = true;
            return;
        }
        KeptIndex old = take_index(state);
        rebuild(state, current, KeptBoxes(indexed, old.boxes));
        keep_index_with(indexed_in, std::move(old));
    }

    // Updates the index for the strokes that differ between the layers it describes (those of the
    // stack's top entry) and the current ones, which undo and redo swap whole: a stroke or a cut
    // undone differs in a few strokes between a long common start and end. Where much differs, a
    // rebuild is cheaper than the edits.
    static void update_after_swap(DocumentState& state, std::vector<UndoSnapshot>& indexed_in) {
        if (state.index_dirty_) return;
        const std::vector<Layer>& indexed_layers = indexed_in.back().layers;
        const Chunks before = chunks_in_order(indexed_layers);
        const Chunks after = chunks_in_order(state.layers_);
        const std::size_t before_count = stroke_count(before);
        const std::size_t after_count = stroke_count(after);
        const std::size_t common = std::min(before_count, after_count);
        const std::size_t start = common_run(before, after, false, common);
        const std::size_t end = common_run(before, after, true, common - start);
        const std::size_t removed = before_count - start - end;
        const std::size_t added = after_count - start - end;
        constexpr std::size_t EDITS_PER_REBUILT_STROKE = 4;  // an edit costs about this many strokes' rebuild
        if ((removed + added) * EDITS_PER_REBUILT_STROKE > after_count) {
            rebuild_keeping_boxes(state, before, after, indexed_in);
            return;
        }
        update(state, start, removed, boxes_of(after, start, added));
    }

    // Updates a clean index after `removed` strokes from stroke number `first` on were replaced by
    // strokes with the given boxes (in order); the later numbers move along. The result is the
    // tree a rebuild would make. A dirty index stays dirty for its rebuild.
    static void update(DocumentState& state, std::size_t first, std::size_t removed, std::span<const Rect> added_boxes) {
        if (state.index_dirty_) return;
        std::vector<Rect>& boxes = state.stroke_boxes_;
        if (first + removed > boxes.size()) {  // the index does not describe these strokes
            state.index_dirty_ = true;
            return;
        }
        const std::span<const Rect> removed_boxes(boxes.data() + first, removed);

        // The root's bounds follow the union of the boxes; where they move, every split moves.
        const Rect& old_union = state.stroke_union_;
        const bool union_may_shrink = std::any_of(removed_boxes.begin(), removed_boxes.end(), [&](const Rect& box) {
            return on_edge_of(box, old_union);
        });
        Rect all = old_union;
        if (union_may_shrink) {
            const std::span<const Rect> kept(boxes);
            all = united(union_of(kept.first(first)), union_of(kept.subspan(first + removed)));
        }
        for (const Rect& box : added_boxes) all = united(all, box);
        state.stroke_union_ = all;

        if (index_bounds(all) != state.stroke_index_.bounds()) {
            splice_boxes(boxes, first, removed, added_boxes);
            with_index_work([&](IndexWork& work) { build_from_boxes(state, work.pool); });
            return;
        }
        QuadTree& tree = state.stroke_index_;
        for (std::size_t n = first + removed; n-- > first;) {
            tree.remove_in_order(static_cast<std::uint32_t>(n), boxes[n], boxes);
        }
        if (first + removed < boxes.size() && added_boxes.size() != removed) {  // later numbers move along
            tree.shift_numbers(static_cast<std::uint32_t>(first + removed),
                               static_cast<std::uint32_t>(added_boxes.size() - removed));
        }
        splice_boxes(boxes, first, removed, added_boxes);
        for (std::size_t n = first; n < first + added_boxes.size(); ++n) {
            tree.insert_in_order(static_cast<std::uint32_t>(n), boxes[n], boxes);
        }
    }

    // After whole layers were moved, deleted or emptied (`emptied`, by its position now), the
    // strokes keep their boxes and only their numbers move or go: the boxes are put in their new
    // order and the tree renumbered in place, which keeps it the tree a rebuild makes. The index
    // before the edit goes with the snapshot taken for it, so that its undo costs nothing. The
    // layer now at position p was at origin[p]; sizes_before are the layers' sizes before.
    static void renumber(DocumentState& state, const std::vector<std::size_t>& sizes_before,
                         const std::vector<std::size_t>& origin, std::optional<std::size_t> emptied) {
        if (state.index_dirty_) return;
        std::vector<std::uint32_t> firsts_before;
        std::size_t total = 0;
        for (std::size_t size : sizes_before) {
            firsts_before.push_back(static_cast<std::uint32_t>(total));
            total += size;
        }
        if (state.stroke_boxes_.size() != total) {  // the index does not describe these strokes
            state.index_dirty_ = true;
            return;
        }
        KeptIndex before = storage(state);
        std::vector<std::uint32_t> new_numbers(total, QuadTree::GONE);
        std::vector<Rect> boxes = std::move(before.boxes);
        boxes.clear();
        if (boxes.capacity() < total) boxes.reserve(WITH_ROOM * total);
        for (std::size_t p = 0; p < origin.size(); ++p) {
            if (p == emptied) continue;
            const std::uint32_t first = firsts_before[origin[p]];
            for (std::size_t i = 0; i < sizes_before[origin[p]]; ++i) {
                new_numbers[first + i] = static_cast<std::uint32_t>(boxes.size());
                boxes.push_back(state.stroke_boxes_[first + i]);
            }
        }
        // The numbers before the first that moves or goes stay; after the last, they keep their order.
        const auto count = static_cast<std::uint32_t>(total);
        const auto shift = static_cast<std::uint32_t>(boxes.size() - total);  // modulo 2^32
        std::uint32_t changed_from = 0, changed_to = count;
        while (changed_from < count && new_numbers[changed_from] == changed_from) ++changed_from;
        while (changed_to > changed_from && new_numbers[changed_to - 1] != QuadTree::GONE &&
               new_numbers[changed_to - 1] == changed_to - 1 + shift) {
            --changed_to;
        }
        if (changed_from == changed_to) {
            before.boxes = std::move(boxes);
            state.spare_index_ = std::move(before);
            return;
        }

        // The union follows the boxes only where one that went lay on its edge.
        Rect all = state.stroke_union_;
        for (std::uint32_t n = changed_from; n < changed_to; ++n) {
            if (new_numbers[n] == QuadTree::GONE && on_edge_of(state.stroke_boxes_[n], all)) {
                all = union_of(boxes);
                break;
            }
        }
        // Where the root's bounds move, every split moves with them and the tree is built anew.
        const bool whole = index_bounds(all) != state.stroke_index_.bounds();
        // The index before the edit goes with the snapshot: its boxes move there, and its tree is
        // copied into the spare storage, as the tree in use is edited or built again in place.
        const bool keep = !state.undo_stack_.empty();
        if (keep) before.tree = state.stroke_index_;
        before.boxes = std::move(state.stroke_boxes_);
        before.all = state.stroke_union_;
        state.stroke_boxes_ = std::move(boxes);
        state.stroke_union_ = all;
        with_index_work([&](IndexWork& work) {
            if (whole) {
                build_from_boxes(state, work.pool);
            } else {
                state.stroke_index_.renumber(new_numbers, changed_from, changed_to, state.stroke_boxes_, work.pool,
                                             work.subtrees);
            }
        });
        if (keep) {
            keep_index_with(state.undo_stack_, std::move(before));
        } else {
            state.spare_index_ = std::move(before);
        }
    }

    // Swaps the document for a stored state and files the current one on the other stack. The
    // current layers are replaced anyway, so they move into the snapshot instead of being copied.
    static void restore(DocumentState& state, std::vector<UndoSnapshot>& from, std::vector<UndoSnapshot>& to) {
        UndoSnapshot entry = std::move(from.back());
        from.pop_back();
        push_entry(state, to, {std::move(state.layers_), state.active_layer_id, state.next_layer_id, nullptr});
        state.layers_ = std::move(entry.layers);
        state.active_layer_id = entry.active_layer_id;
        state.next_layer_id = entry.next_layer_id;
        if (entry.index) {
            // The entry's own index: the one in use describes the layers just filed, if it is clean.
            const bool clean = !state.index_dirty_;
            KeptIndex current = take_index(state);
            put_index(state, entry.index.use_count() == 1
                                 ? std::move(*entry.index)
                                 : KeptIndex{entry.index->tree, copy_with_room(entry.index->boxes), entry.index->all});
            if (clean) keep_index_with(to, std::move(current));
        } else {
            update_after_swap(state, to);
        }
        state.has_unsaved_changes = true;
    }
};

std::uint64_t unused_layer_id(const std::vector<Layer>& layers) {
    constexpr std::uint64_t largest_possible = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::uint64_t> ids;
    ids.reserve(layers.size());
    for (const Layer& layer : layers) ids.push_back(layer.id);
    std::sort(ids.begin(), ids.end());
    if (ids.empty()) return 0;
    if (ids.back() != largest_possible) return ids.back() + 1;
    std::uint64_t candidate = 0;
    for (std::uint64_t id : ids) {
        if (id > candidate) break;
        if (id == candidate) ++candidate;
    }
    return candidate;
}

std::optional<std::size_t> DocumentState::active_position() const {
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        if (layers_[i].id == active_layer_id) return i;
    }
    return std::nullopt;
}

const Layer* DocumentState::active_layer() const {
    const auto pos = active_position();
    return pos ? &layers_[*pos] : nullptr;
}

void DocumentState::save_undo_state() {
    std::size_t strokes = 0;
    for (const Layer& layer : layers_) strokes += layer.strokes.size();
    Upkeep::push_entry(*this, undo_stack_, Upkeep::snapshot_of(*this));
    if (undo_stack_.size() > MAX_UNDO_STEPS) {
        manager_log().info("Undo stack full, removing oldest entry");
        undo_stack_.erase(undo_stack_.begin());
    }
    Upkeep::drop_entries(*this, redo_stack_);
    has_unsaved_changes = true;
    manager_log().info("Saved undo state: {} layers, {} total strokes, undo stack size: {}/{}", layers_.size(),
                       strokes, undo_stack_.size(), MAX_UNDO_STEPS);
}

void DocumentState::undo() {
    if (undo_stack_.empty()) return;
    Upkeep::restore(*this, undo_stack_, redo_stack_);
    manager_log().info("Undo performed");
}

void DocumentState::redo() {
    if (redo_stack_.empty()) return;
    Upkeep::restore(*this, redo_stack_, undo_stack_);
    manager_log().info("Redo performed");
}

void DocumentState::apply_layer_actions(LayerRenameState& rename, const LayerPanelActions& actions) {
    std::vector<Layer>& layers = layers_;
    auto valid = [&](std::size_t pos) { return pos < layers.size(); };
    // The layers' sizes before an edit that moves, deletes or empties whole layers, and where each
    // layer came from, for the index.
    auto sizes = [&] {
        std::vector<std::size_t> all;
        for (const Layer& layer : layers) all.push_back(layer.strokes.size());
        return all;
    };
    auto in_place = [](std::size_t count) {
        std::vector<std::size_t> origin(count);
        std::iota(origin.begin(), origin.end(), std::size_t{0});
        return origin;
    };

    if (actions.start_rename && valid(*actions.start_rename)) {
        const Layer& layer = layers[*actions.start_rename];
        rename.renaming_layer_id = layer.id;
        rename.rename_text = layer.name;
    }
    if (actions.rename) {
        auto& [pos, text] = *actions.rename;
        std::string_view trimmed = platform::trim_white_space(text);
        if (!trimmed.empty()) {
            save_undo_state();
            if (valid(pos)) layers[pos].name = std::string(trimmed);
        }
        rename.renaming_layer_id.reset();
        rename.rename_text.clear();
    }
    if (actions.clear_layer) {
        save_undo_state();
        if (!layers.empty()) {
            const std::vector<std::size_t> before = sizes();
            layers.front().strokes.clear();
            Upkeep::renumber(*this, before, in_place(layers.size()), 0);
        }
    }
    if (actions.move_layer && actions.move_layer->first != actions.move_layer->second) {
        auto [from, to] = *actions.move_layer;
        save_undo_state();
        if (valid(from) && valid(to)) {
            const std::vector<std::size_t> before = sizes();
            std::vector<std::size_t> origin = in_place(layers.size());
            Layer moved = std::move(layers[from]);
            layers.erase(layers.begin() + static_cast<std::ptrdiff_t>(from));
            layers.insert(layers.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
            origin.erase(origin.begin() + static_cast<std::ptrdiff_t>(from));
            origin.insert(origin.begin() + static_cast<std::ptrdiff_t>(to), from);
            Upkeep::renumber(*this, before, origin, std::nullopt);
        }
    }
    if (actions.add_layer) {
        save_undo_state();
        std::uint64_t id = next_layer_id;
        // The name's number is one more than the id, also for the largest id.
        layers.push_back(Layer{id, fmt::format("Layer {}", static_cast<unsigned __int128>(id) + 1), true, {}});
        active_layer_id = id;
        next_layer_id = unused_layer_id(layers);
    }
    if (actions.delete_layer && layers.size() > 1) {
        save_undo_state();
        if (auto pos = active_position()) {
            const std::vector<std::size_t> before = sizes();
            std::vector<std::size_t> origin = in_place(layers.size());
            layers.erase(layers.begin() + static_cast<std::ptrdiff_t>(*pos));
            origin.erase(origin.begin() + static_cast<std::ptrdiff_t>(*pos));
            active_layer_id = layers.back().id;
            Upkeep::renumber(*this, before, origin, std::nullopt);
        }
    }
    // The active layer swaps places with the layer after it (up) or before it, if there is one.
    auto swap_active = [&](bool up) {
        save_undo_state();
        const auto pos = active_position();
        if (!pos || (up ? *pos + 1 >= layers.size() : *pos == 0)) return;
        const std::size_t other = up ? *pos + 1 : *pos - 1;
        const std::vector<std::size_t> before = sizes();
        std::vector<std::size_t> origin = in_place(layers.size());
        std::swap(layers[*pos], layers[other]);
        std::swap(origin[*pos], origin[other]);
        Upkeep::renumber(*this, before, origin, std::nullopt);
    };
    if (actions.move_up) swap_active(true);
    if (actions.move_down) swap_active(false);
    if (actions.select_layer && valid(*actions.select_layer)) {
        active_layer_id = layers[*actions.select_layer].id;
    }
    if (actions.toggle_visibility) {
        save_undo_state();
        if (valid(*actions.toggle_visibility)) {
            bool& visible = layers[*actions.toggle_visibility].visible;
            visible = !visible;
        }
    }
}

Rect stroke_box(const Stroke& stroke) {
    if (stroke.points.empty()) return NO_STROKE_BOXES;
    // Comparisons with NaN fail, so a NaN coordinate takes no part.
    Rect box = NO_STROKE_BOXES;
    for (const tessellation::Point& p : stroke.points) {
        if (p.x < box.min_x) box.min_x = p.x;
        if (p.y < box.min_y) box.min_y = p.y;
        if (p.x > box.max_x) box.max_x = p.x;
        if (p.y > box.max_y) box.max_y = p.y;
    }
    return widened_by_half_width(box, stroke.width);
}

Rect widened_by_half_width(const Rect& points, float width) {
    const float half = width * 0.5f;
    return {points.min_x - half, points.min_y - half, points.max_x + half, points.max_y + half};
}

void DocumentState::rebuild_stroke_index() {
    if (!index_dirty_) return;
    Upkeep::rebuild(*this, chunks_in_order(layers_), {});
}

std::vector<StrokePlace> DocumentState::strokes_near(const Rect& area) {
    rebuild_stroke_index();
    std::vector<std::size_t> numbers = stroke_index_.query(area);
    std::sort(numbers.begin(), numbers.end());
    std::vector<StrokePlace> places;
    places.reserve(numbers.size());
    std::size_t layer = 0, first = 0;  // the layer that holds the number, and its first number
    for (std::size_t number : numbers) {
        while (layer < layers_.size() && number >= first + layers_[layer].strokes.size()) {
            first += layers_[layer].strokes.size();
            ++layer;
        }
        if (layer == layers_.size()) break;
        places.push_back({layer, number - first});
    }
    return places;
}

// The stroke number of a stroke of a layer: the strokes of all layers before it, then its place.
std::size_t DocumentState::Upkeep::stroke_number(const DocumentState& state, StrokePlace at) {
    std::size_t number = at.position;
    for (std::size_t l = 0; l < at.layer; ++l) number += state.layers_[l].strokes.size();
    return number;
}

bool DocumentState::add_stroke(Stroke stroke) {
    const auto pos = active_position();
    if (!pos) return false;
    const Rect box = stroke_box(stroke);
    StrokeList& strokes = layers_[*pos].strokes;
    strokes.push_back(std::move(stroke));
    Upkeep::update(*this, Upkeep::stroke_number(*this, {*pos, strokes.size() - 1}), 0, {&box, 1});
    return true;
}

void DocumentState::replace_stroke(StrokePlace at, std::vector<Stroke> pieces) {
    std::vector<Rect> boxes;
    boxes.reserve(pieces.size());
    for (const Stroke& piece : pieces) boxes.push_back(stroke_box(piece));
    layers_[at.layer].strokes.replace(at.position, 1, std::move(pieces));
    Upkeep::update(*this, Upkeep::stroke_number(*this, at), 1, boxes);
}

void DocumentState::drop_drawing(std::vector<Layer> replacement) {
    // Freeing a large drawing's strokes, its history and its index takes longer than a frame; the
    // memory goes back to the system once they are freed.
    struct Dropped {
        std::vector<Layer> layers;
        std::vector<UndoSnapshot> undo_stack, redo_stack;
        QuadTree stroke_index;
        std::vector<Rect> stroke_boxes;
        std::optional<KeptIndex> spare_index;
    };
    Dropped dropped{std::exchange(layers_, std::move(replacement)), std::move(undo_stack_), std::move(redo_stack_),
                    std::exchange(stroke_index_, QuadTree(DEFAULT_INDEX_BOUNDS, stroke_index_.capacity(),
                                                          stroke_index_.max_depth())),
                    std::move(stroke_boxes_), std::exchange(spare_index_, std::nullopt)};
    undo_stack_.clear();
    redo_stack_.clear();
    stroke_boxes_.clear();
    stroke_union_ = NO_STROKE_BOXES;
    index_dirty_ = true;
    platform::free_in_background(std::move(dropped));
}

void DocumentState::put_layers(std::vector<Layer> layers) {
    layers_ = std::move(layers);
    stroke_boxes_.clear();
    stroke_union_ = NO_STROKE_BOXES;
    index_dirty_ = true;
}

void DocumentState::new_document() {
    drop_drawing({first_layer()});
    active_layer_id = 0;
    next_layer_id = 1;
    current_file_path.reset();
    has_unsaved_changes = false;
    manager_log().info("New document created");
}

void DocumentState::clear_history() {
    Upkeep::drop_entries(*this, undo_stack_);
    Upkeep::drop_entries(*this, redo_stack_);
}

void DocumentState::use_index_shape(std::size_t capacity, std::size_t max_depth) {
    stroke_index_ = QuadTree(DEFAULT_INDEX_BOUNDS, capacity, max_depth);
    stroke_boxes_.clear();
    stroke_union_ = NO_STROKE_BOXES;
    index_dirty_ = true;
}
