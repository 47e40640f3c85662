#include "document_manager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "platform/freed_memory.h"
#include "platform/logging.h"
#include "worker_pool.h"

namespace {

spdlog::logger& manager_log() { return logging::logger("tamsk::document_manager"); }

// Updates a clean index after `removed` strokes from stroke number `first` on were replaced by
// strokes with the given boxes (in order); the later numbers move along. The result is the tree a
// rebuild would make. A dirty index stays dirty for its rebuild.
void update_stroke_index(DocumentState& state, std::size_t first, std::size_t removed,
                         std::span<const Rect> added_boxes);

UndoSnapshot snapshot_of(const DocumentState& state) {
    return {clone_layers(state.layers), state.active_layer_id, state.next_layer_id, nullptr};
}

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

// The smallest box holding both; a NaN coordinate takes no part.
Rect united(const Rect& a, const Rect& b) {
    return {std::fmin(a.min_x, b.min_x), std::fmin(a.min_y, b.min_y), std::fmax(a.max_x, b.max_x),
            std::fmax(a.max_y, b.max_y)};
}

// The root's area for the union of all boxes: the union with a margin, or the default area when
// no stroke has a point.
Rect index_bounds(const Rect& all) {
    return std::isfinite(all.min_x)
               ? Rect{all.min_x - 1000.0f, all.min_y - 1000.0f, all.max_x + 1000.0f, all.max_y + 1000.0f}
               : DEFAULT_INDEX_BOUNDS;
}

// Threads kept for the index's rebuilds: starting a pool's threads anew for each one costs a
// good part of a frame on a loaded machine. A rebuild on another thread while one runs (tests
// make documents on several) gets a pool of its own.
template <typename F>
void with_index_pool(F&& f) {
    static WorkerPool shared;
    static std::mutex in_use;
    std::unique_lock lock(in_use, std::try_to_lock);
    if (lock.owns_lock()) {
        f(shared);
        return;
    }
    WorkerPool own;
    f(own);
}

// A new tree over stroke_boxes, in numbering order, with the old root's capacity and depth.
void build_index_from_boxes(DocumentState& state, WorkerPool& pool) {
    state.stroke_index.build(index_bounds(state.stroke_union), state.stroke_boxes, pool);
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

// A whole rebuild from the current strokes: every box from its points, chunk by chunk side by
// side, unless the index already holds it; then the tree.
void rebuild_index(DocumentState& state, const Chunks& current, const KeptBoxes& kept) {
    std::vector<std::size_t> firsts;  // each chunk's first stroke number
    firsts.reserve(current.size());
    std::size_t count = 0;
    for (std::span<const Stroke> strokes : current) {
        firsts.push_back(count);
        count += strokes.size();
    }
    std::vector<Rect> boxes(count);
    with_index_pool([&](WorkerPool& pool) {
        pool.for_each(current.size(), [&](std::size_t c, std::size_t) {
            Rect* out = boxes.data() + firsts[c];
            if (const auto known = kept.of(current[c])) {
                std::copy(known->begin(), known->end(), out);
            } else {
                for (const Stroke& stroke : current[c]) *out++ = stroke_box(stroke);
            }
        });
        Rect all = NO_STROKE_BOXES;
        for (const Rect& box : boxes) all = united(all, box);
        state.stroke_boxes = std::move(boxes);
        state.stroke_union = all;
        build_index_from_boxes(state, pool);
    });
    state.index_dirty = false;
}

KeptIndex take_index(DocumentState& state) {
    KeptIndex kept{std::exchange(state.stroke_index, QuadTree()), std::move(state.stroke_boxes), state.stroke_union};
    state.stroke_boxes.clear();
    state.stroke_union = NO_STROKE_BOXES;
    return kept;
}

void put_index(DocumentState& state, KeptIndex&& index) {
    state.stroke_index = std::move(index.tree);
    state.stroke_boxes = std::move(index.boxes);
    state.stroke_union = index.all;
    state.index_dirty = false;
}

// Files an index with the stack's top entry, whose layers it describes.
void keep_index_with(std::vector<UndoSnapshot>& stack, KeptIndex&& index) {
    stack.back().index = std::make_shared<KeptIndex>(std::move(index));
}

// Pushes an entry; only the top entry of a stack keeps an index, so the history holds few.
void push_entry(std::vector<UndoSnapshot>& stack, UndoSnapshot entry) {
    if (!stack.empty()) stack.back().index.reset();
    stack.push_back(std::move(entry));
}

// A whole rebuild after layers were moved, deleted or swapped whole by undo and redo: the chunks
// the indexed layers share with the current ones take their boxes from the index's own list
// instead of from every point again. The old index goes with the stack's top entry, which holds
// the layers it describes.
void rebuild_index_keeping_boxes(DocumentState& state, const Chunks& indexed, const Chunks& current,
                                 std::vector<UndoSnapshot>& indexed_in) {
    if (state.stroke_boxes.size() != stroke_count(indexed)) {  // the index does not describe these strokes
        state.index_dirty = true;
        return;
    }
    KeptIndex old = take_index(state);
    rebuild_index(state, current, KeptBoxes(indexed, old.boxes));
    keep_index_with(indexed_in, std::move(old));
}

// Updates the index for the strokes that differ between the layers it describes (those of the
// stack's top entry) and the current ones, which undo and redo swap whole: a stroke or a cut
// undone, or a small layer deleted or moved, differs in a few strokes between a long common start
// and end. Where much differs, a rebuild is cheaper than the edits.
void update_index_after_swap(DocumentState& state, std::vector<UndoSnapshot>& indexed_in) {
    if (state.index_dirty) return;
    const std::vector<Layer>& indexed_layers = indexed_in.back().layers;
    const Chunks before = chunks_in_order(indexed_layers);
    const Chunks after = chunks_in_order(state.layers);
    const std::size_t before_count = stroke_count(before);
    const std::size_t after_count = stroke_count(after);
    const std::size_t common = std::min(before_count, after_count);
    const std::size_t start = common_run(before, after, false, common);
    const std::size_t end = common_run(before, after, true, common - start);
    const std::size_t removed = before_count - start - end;
    const std::size_t added = after_count - start - end;
    constexpr std::size_t EDITS_PER_REBUILT_STROKE = 4;  // an edit costs about this many strokes' rebuild
    if ((removed + added) * EDITS_PER_REBUILT_STROKE > after_count) {
        rebuild_index_keeping_boxes(state, before, after, indexed_in);
        return;
    }
    update_stroke_index(state, start, removed, boxes_of(after, start, added));
}

// The same after a layer edit, against the snapshot saved right before it.
void update_index_after_edit(DocumentState& state) { update_index_after_swap(state, state.undo_stack); }

// Swaps the document for a stored state and files the current one on the other stack. The
// current layers are replaced anyway, so they move into the snapshot instead of being copied.
void restore(DocumentState& state, std::vector<UndoSnapshot>& from, std::vector<UndoSnapshot>& to) {
    UndoSnapshot entry = std::move(from.back());
    from.pop_back();
    push_entry(to, {std::move(state.layers), state.active_layer_id, state.next_layer_id, nullptr});
    state.layers = std::move(entry.layers);
    state.active_layer_id = entry.active_layer_id;
    state.next_layer_id = entry.next_layer_id;
    if (entry.index) {
        // The entry's own index: the one in use describes the layers just filed, if it is clean.
        const bool clean = !state.index_dirty;
        KeptIndex current = take_index(state);
        put_index(state, entry.index.use_count() == 1 ? std::move(*entry.index) : KeptIndex(*entry.index));
        if (clean) keep_index_with(to, std::move(current));
    } else {
        update_index_after_swap(state, to);
    }
    state.has_unsaved_changes = true;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point of the (valid) UTF-8 sequence that starts at s[i], and its length.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (n == 1 || i + n > s.size()) return {c, 1};
    char32_t cp = c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return {cp, n};
}

// Trimmed of leading and trailing Unicode white space.
std::string_view trim(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        auto [cp, n] = decode_at(s, begin);
        if (!is_white_space(cp)) break;
        begin += n;
    }
    std::size_t end = s.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        if (!is_white_space(decode_at(s, start).first)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

std::optional<std::size_t> active_position(const DocumentState& state) {
    for (std::size_t i = 0; i < state.layers.size(); ++i) {
        if (state.layers[i].id == state.active_layer_id) return i;
    }
    return std::nullopt;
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

Layer* active_layer(DocumentState& state) {
    auto pos = active_position(state);
    return pos ? &state.layers[*pos] : nullptr;
}

void save_undo_state(DocumentState& state) {
    std::size_t strokes = 0;
    for (const Layer& layer : state.layers) strokes += layer.strokes.size();
    push_entry(state.undo_stack, snapshot_of(state));
    if (state.undo_stack.size() > MAX_UNDO_STEPS) {
        manager_log().info("Undo stack full, removing oldest entry");
        state.undo_stack.erase(state.undo_stack.begin());
    }
    state.redo_stack.clear();
    state.has_unsaved_changes = true;
    manager_log().info("Saved undo state: {} layers, {} total strokes, undo stack size: {}/{}", state.layers.size(),
                       strokes, state.undo_stack.size(), MAX_UNDO_STEPS);
}

void undo(DocumentState& state) {
    if (state.undo_stack.empty()) return;
    restore(state, state.undo_stack, state.redo_stack);
    manager_log().info("Undo performed");
}

void redo(DocumentState& state) {
    if (state.redo_stack.empty()) return;
    restore(state, state.redo_stack, state.undo_stack);
    manager_log().info("Redo performed");
}

void apply_layer_actions(DocumentState& state, LayerRenameState& rename, const LayerPanelActions& actions) {
    std::vector<Layer>& layers = state.layers;
    auto valid = [&](std::size_t pos) { return pos < layers.size(); };

    if (actions.start_rename && valid(*actions.start_rename)) {
        const Layer& layer = layers[*actions.start_rename];
        rename.renaming_layer_id = layer.id;
        rename.rename_text = layer.name;
    }
    if (actions.rename) {
        auto& [pos, text] = *actions.rename;
        std::string_view trimmed = trim(text);
        if (!trimmed.empty()) {
            save_undo_state(state);
            if (valid(pos)) layers[pos].name = std::string(trimmed);
        }
        rename.renaming_layer_id.reset();
        rename.rename_text.clear();
    }
    if (actions.clear_layer) {
        save_undo_state(state);
        if (!layers.empty()) layers.front().strokes.clear();
        update_index_after_edit(state);
    }
    if (actions.move_layer && actions.move_layer->first != actions.move_layer->second) {
        auto [from, to] = *actions.move_layer;
        save_undo_state(state);
        if (valid(from) && valid(to)) {
            Layer moved = std::move(layers[from]);
            layers.erase(layers.begin() + static_cast<std::ptrdiff_t>(from));
            layers.insert(layers.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
            update_index_after_edit(state);
        }
    }
    if (actions.add_layer) {
        save_undo_state(state);
        std::uint64_t id = state.next_layer_id;
        // The name's number is one more than the id, also for the largest id.
        layers.push_back(Layer{id, fmt::format("Layer {}", static_cast<unsigned __int128>(id) + 1), true, {}});
        state.active_layer_id = id;
        state.next_layer_id = unused_layer_id(layers);
    }
    if (actions.delete_layer && layers.size() > 1) {
        save_undo_state(state);
        if (auto pos = active_position(state)) {
            layers.erase(layers.begin() + static_cast<std::ptrdiff_t>(*pos));
            state.active_layer_id = layers.back().id;
            update_index_after_edit(state);
        }
    }
    if (actions.move_up) {
        save_undo_state(state);
        if (auto pos = active_position(state); pos && *pos + 1 < layers.size()) {
            std::swap(layers[*pos], layers[*pos + 1]);
            update_index_after_edit(state);
        }
    }
    if (actions.move_down) {
        save_undo_state(state);
        if (auto pos = active_position(state); pos && *pos > 0) {
            std::swap(layers[*pos], layers[*pos - 1]);
            update_index_after_edit(state);
        }
    }
    if (actions.select_layer && valid(*actions.select_layer)) {
        state.active_layer_id = layers[*actions.select_layer].id;
    }
    if (actions.toggle_visibility) {
        save_undo_state(state);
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
    if (!index_dirty) return;
    rebuild_index(*this, chunks_in_order(layers), {});
}

std::vector<StrokePlace> DocumentState::strokes_near(const Rect& area) {
    rebuild_stroke_index();
    std::vector<std::size_t> numbers = stroke_index.query(area);
    std::sort(numbers.begin(), numbers.end());
    std::vector<StrokePlace> places;
    places.reserve(numbers.size());
    std::size_t layer = 0, first = 0;  // the layer that holds the number, and its first number
    for (std::size_t number : numbers) {
        while (layer < layers.size() && number >= first + layers[layer].strokes.size()) {
            first += layers[layer].strokes.size();
            ++layer;
        }
        if (layer == layers.size()) break;
        places.push_back({layer, number - first});
    }
    return places;
}

namespace {

// The stroke number of a stroke of a layer: the strokes of all layers before it, then its place.
std::size_t stroke_number(const DocumentState& state, StrokePlace at) {
    std::size_t number = at.position;
    for (std::size_t l = 0; l < at.layer; ++l) number += state.layers[l].strokes.size();
    return number;
}

}  // namespace

bool DocumentState::add_stroke(Stroke stroke) {
    const auto pos = active_position(*this);
    if (!pos) return false;
    const Rect box = stroke_box(stroke);
    StrokeList& strokes = layers[*pos].strokes;
    strokes.push_back(std::move(stroke));
    update_stroke_index(*this, stroke_number(*this, {*pos, strokes.size() - 1}), 0, {&box, 1});
    return true;
}

void DocumentState::replace_stroke(StrokePlace at, std::vector<Stroke> pieces) {
    std::vector<Rect> boxes;
    boxes.reserve(pieces.size());
    for (const Stroke& piece : pieces) boxes.push_back(stroke_box(piece));
    layers[at.layer].strokes.replace(at.position, 1, std::move(pieces));
    update_stroke_index(*this, stroke_number(*this, at), 1, boxes);
}

namespace {

void update_stroke_index(DocumentState& state, std::size_t first, std::size_t removed,
                         std::span<const Rect> added_boxes) {
    if (state.index_dirty) return;
    std::vector<Rect>& boxes = state.stroke_boxes;
    if (first + removed > boxes.size()) {  // the index does not describe these strokes
        state.index_dirty = true;
        return;
    }
    const std::span<const Rect> removed_boxes(boxes.data() + first, removed);

    // The root's bounds follow the union of the boxes; where they move, every split moves.
    const Rect& old_union = state.stroke_union;
    const bool union_may_shrink = std::any_of(removed_boxes.begin(), removed_boxes.end(), [&](const Rect& box) {
        return box.min_x <= old_union.min_x || box.min_y <= old_union.min_y || box.max_x >= old_union.max_x ||
               box.max_y >= old_union.max_y;
    });
    Rect all = old_union;
    if (union_may_shrink) {
        all = NO_STROKE_BOXES;
        for (std::size_t n = 0; n < boxes.size(); ++n) {
            if (n < first || n >= first + removed) all = united(all, boxes[n]);
        }
    }
    for (const Rect& box : added_boxes) all = united(all, box);
    state.stroke_union = all;

    if (index_bounds(all) != state.stroke_index.bounds()) {
        splice_boxes(boxes, first, removed, added_boxes);
        with_index_pool([&](WorkerPool& pool) { build_index_from_boxes(state, pool); });
        return;
    }
    QuadTree& tree = state.stroke_index;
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

}  // namespace

void drop_drawing(DocumentState& state, std::vector<Layer> replacement) {
    // Freeing a large drawing's strokes, its history and its index takes longer than a frame; the
    // memory goes back to the system once they are freed.
    struct Dropped {
        std::vector<Layer> layers;
        std::vector<UndoSnapshot> undo_stack, redo_stack;
        QuadTree stroke_index;
        std::vector<Rect> stroke_boxes;
    };
    Dropped dropped{std::exchange(state.layers, std::move(replacement)), std::move(state.undo_stack),
                    std::move(state.redo_stack), std::exchange(state.stroke_index, QuadTree()),
                    std::move(state.stroke_boxes)};
    state.undo_stack.clear();
    state.redo_stack.clear();
    state.stroke_boxes.clear();
    state.stroke_union = NO_STROKE_BOXES;
    state.index_dirty = true;
    platform::free_in_background(std::move(dropped));
}

void new_document(DocumentState& state) {
    drop_drawing(state, {first_layer()});
    state.active_layer_id = 0;
    state.next_layer_id = 1;
    state.current_file_path.reset();
    state.index_dirty = true;
    state.has_unsaved_changes = false;
    manager_log().info("New document created");
}
