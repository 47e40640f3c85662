#include "quadtree.h"

#include <algorithm>
#include <atomic>

namespace {

// Trees are made on any thread (the benchmarks' and tests' own among them).
std::atomic<std::uint64_t> trees_made{0};

}  // namespace

QuadTree::Identity::Identity() : value(trees_made.fetch_add(1, std::memory_order_relaxed) + 1) {}

QuadTree::Identity& QuadTree::Identity::operator=(const Identity&) {
    value = Identity().value;
    return *this;
}

QuadTree::QuadTree(Rect bounds, std::size_t capacity, std::size_t max_depth, std::size_t depth)
    : capacity_(capacity), max_depth_(max_depth), room_(capacity + 1) {
    nodes_.push_back({bounds, NO_CHILDREN, static_cast<std::uint32_t>(depth), 0});
    slots_.resize(room_);
    deep_items_.resize(1);
}

QuadTree::QuadTree(const QuadTree& other)
    : edits_(other.edits_),
      capacity_(other.capacity_),
      max_depth_(other.max_depth_),
      room_(other.room_),
      nodes_(copy_with_room(other.nodes_)),
      slots_(copy_with_room(other.slots_)),
      deep_items_(copy_with_room(other.deep_items_)),
      free_quads_(other.free_quads_) {}

namespace {

// Copies into the storage the list has, where it is large enough.
template <typename T>
void assign_with_room(std::vector<T>& to, const std::vector<T>& from) {
    if (to.capacity() < from.size()) {
        to.clear();
        to.reserve(WITH_ROOM * from.size());
    }
    to.assign(from.begin(), from.end());
}

}  // namespace

QuadTree& QuadTree::operator=(const QuadTree& other) {
    if (this == &other) return *this;
    identity_ = other.identity_;  // draws a new one
    edits_ = other.edits_;
    capacity_ = other.capacity_;
    max_depth_ = other.max_depth_;
    room_ = other.room_;
    assign_with_room(nodes_, other.nodes_);
    assign_with_room(slots_, other.slots_);
    assign_with_room(deep_items_, other.deep_items_);
    free_quads_ = other.free_quads_;
    return *this;
}

void QuadTree::start_again(std::size_t capacity, std::size_t max_depth) {
    capacity_ = capacity;
    max_depth_ = max_depth;
    room_ = capacity + 1;
    reset(bounds());
}

void QuadTree::reset(Rect bounds) {
    ++edits_;
    nodes_.clear();
    nodes_.push_back({bounds, NO_CHILDREN, 0, 0});
    slots_.resize(room_);
    for (std::vector<std::uint32_t>& deep : deep_items_) deep.clear();
    free_quads_.clear();
}

std::span<const std::uint32_t> QuadTree::items(std::uint32_t node) const {
    if (deepest(node)) return deep_items_[node];
    return {slots_.data() + node * room_, nodes_[node].count};
}

std::span<std::uint32_t> QuadTree::items(std::uint32_t node) {
    if (deepest(node)) return deep_items_[node];
    return {slots_.data() + node * room_, nodes_[node].count};
}

void QuadTree::push_item(std::uint32_t node, std::uint32_t number) {
    if (deepest(node)) {
        deep_items_[node].push_back(number);
    } else {
        slots_[node * room_ + nodes_[node].count++] = number;
    }
}

// The order within a node carries no meaning, so the last item fills the gap.
void QuadTree::erase_item(std::uint32_t node, std::uint32_t* item) {
    std::span<std::uint32_t> held = items(node);
    *item = held.back();
    if (deepest(node)) {
        deep_items_[node].pop_back();
    } else {
        --nodes_[node].count;
    }
}

void QuadTree::add_to_leaf(std::uint32_t node, std::uint32_t number) {
    push_item(node, number);
    if (deepest(node) || nodes_[node].count <= capacity_) return;
    split(node);
}

std::uint32_t QuadTree::new_quad() {
    if (!free_quads_.empty()) {
        const std::uint32_t first = free_quads_.back();
        free_quads_.pop_back();
        return first;
    }
    const auto first = static_cast<std::uint32_t>(nodes_.size());
    nodes_.resize(nodes_.size() + 4);
    slots_.resize(nodes_.size() * room_);
    if (deep_items_.size() < nodes_.size()) deep_items_.resize(nodes_.size());
    return first;
}

std::uint32_t QuadTree::add_root(const Rect& bounds, std::uint32_t depth) {
    const auto node = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back({bounds, NO_CHILDREN, depth, 0});
    slots_.resize(nodes_.size() * room_);
    if (deep_items_.size() < nodes_.size()) deep_items_.resize(nodes_.size());
    deep_items_[node].clear();
    return node;
}

void QuadTree::split(std::uint32_t node) {
    const std::uint32_t first = new_quad();
    const Rect b = nodes_[node].bounds;
    const float cx = (b.min_x + b.max_x) * 0.5f;
    const float cy = (b.min_y + b.max_y) * 0.5f;
    const std::uint32_t d = nodes_[node].depth + 1;
    const Rect quarters[4] = {{b.min_x, b.min_y, cx, cy},
                              {cx, b.min_y, b.max_x, cy},
                              {b.min_x, cy, cx, b.max_y},
                              {cx, cy, b.max_x, b.max_y}};
    for (std::uint32_t k = 0; k < 4; ++k) {
        nodes_[first + k] = {quarters[k], NO_CHILDREN, d, 0};
        deep_items_[first + k].clear();
    }
    nodes_[node].children = first;
}

void QuadTree::insert_into(std::uint32_t node, std::uint32_t number, const Rect& box) {
    if (!nodes_[node].bounds.meets(box)) return;
    if (const std::uint32_t children = nodes_[node].children; children != NO_CHILDREN) {
        for (std::uint32_t k = 0; k < 4; ++k) insert_into(children + k, number, box);
        return;
    }
    add_to_leaf(node, number);
}

void QuadTree::share_out(std::uint32_t node, std::span<const std::uint32_t> numbers, std::span<const Rect> boxes,
                         std::array<std::vector<std::uint32_t>, 4>& children) const {
    // Every number here meets the node, so a child's test is its two sides on the centre lines;
    // a NaN coordinate never gets this far.
    const Rect& top_left = nodes_[nodes_[node].children].bounds;
    const float cx = top_left.max_x;
    const float cy = top_left.max_y;
    // Each number is written to every list and kept where it belongs: a branch per child would
    // be mispredicted for about every other box.
    std::array<std::uint32_t*, 4> out;
    for (std::uint32_t k = 0; k < 4; ++k) {
        children[k].resize(numbers.size());
        out[k] = children[k].data();
    }
    std::array<std::size_t, 4> count{};
    for (const std::uint32_t n : numbers) {
        const Rect& box = boxes[n];
        const bool left = box.min_x <= cx, right = box.max_x >= cx;
        const bool top = box.min_y <= cy, bottom = box.max_y >= cy;
        out[0][count[0]] = n;
        count[0] += left & top;
        out[1][count[1]] = n;
        count[1] += right & top;
        out[2][count[2]] = n;
        count[2] += left & bottom;
        out[3][count[3]] = n;
        count[3] += right & bottom;
    }
    for (std::uint32_t k = 0; k < 4; ++k) children[k].resize(count[k]);
}

void QuadTree::build_from(std::uint32_t node, std::span<const std::uint32_t> numbers, std::span<const Rect> boxes,
                          DownLists& scratch) {
    if (deepest(node) || numbers.size() <= capacity_) {
        for (const std::uint32_t n : numbers) push_item(node, n);
        return;
    }
    for (std::size_t i = 0; i < room_; ++i) push_item(node, numbers[i]);
    split(node);
    const std::uint32_t depth = nodes_[node].depth;
    share_out(node, numbers.subspan(room_), boxes, scratch[depth]);
    // The deeper lists are other entries of scratch, so these stay while the children are made.
    for (std::uint32_t k = 0; k < 4; ++k) {
        build_from(nodes_[node].children + k, scratch[depth][k], boxes, scratch);
    }
}

void QuadTree::build(Rect bounds, std::span<const Rect> boxes, WorkerPool& pool) {
    reset(bounds);
    // The numbers that reach a node, in order, while the top levels are made.
    struct Reaching {
        std::uint32_t node;
        std::vector<std::uint32_t> numbers;
    };
    std::vector<Reaching> level(1, {0, {}});
    level[0].numbers.reserve(boxes.size());
    for (std::uint32_t n = 0; n < boxes.size(); ++n) {
        if (nodes_[0].bounds.meets(boxes[n])) level[0].numbers.push_back(n);
    }
    for (std::size_t depth = 0; depth < SHARED_LEVELS && !level.empty(); ++depth) {
        // A node keeps the first numbers that reach it; once it holds more than it may, it splits
        // and the rest go on to the children, in one pass over its list per parent, side by side.
        std::vector<std::size_t> splitting;  // places in level of the nodes that split
        for (std::size_t p = 0; p < level.size(); ++p) {
            const Reaching& at = level[p];
            if (deepest(at.node) || at.numbers.size() <= capacity_) {
                for (std::uint32_t n : at.numbers) push_item(at.node, n);
                continue;
            }
            for (std::size_t i = 0; i < room_; ++i) push_item(at.node, at.numbers[i]);
            split(at.node);
            splitting.push_back(p);
        }
        std::vector<Reaching> next(4 * splitting.size());
        pool.for_each(splitting.size(), [&](std::size_t s, std::size_t) {
            const Reaching& at = level[splitting[s]];
            std::array<std::vector<std::uint32_t>, 4> children;
            share_out(at.node, std::span(at.numbers).subspan(room_), boxes, children);
            for (std::uint32_t k = 0; k < 4; ++k) next[4 * s + k] = {nodes_[at.node].children + k, std::move(children[k])};
        });
        std::erase_if(next, [](const Reaching& child) { return child.numbers.empty(); });
        level = std::move(next);
    }
    std::vector<QuadTree> subtrees;
    subtrees.reserve(level.size());
    for (const Reaching& at : level) {
        subtrees.emplace_back(nodes_[at.node].bounds, capacity_, max_depth_, nodes_[at.node].depth);
    }
    std::vector<DownLists> scratch(pool.worker_count(), DownLists(max_depth_ + 1));
    pool.for_each(level.size(), [&](std::size_t i, std::size_t worker) {
        subtrees[i].build_from(0, level[i].numbers, boxes, scratch[worker]);
    });
    std::size_t total = nodes_.size();
    for (const QuadTree& subtree : subtrees) total += subtree.nodes_.size() - 1;
    nodes_.reserve(WITH_ROOM * total);
    slots_.reserve(WITH_ROOM * total * room_);
    deep_items_.reserve(WITH_ROOM * total);
    for (std::size_t i = 0; i < level.size(); ++i) adopt(level[i].node, subtrees[i]);
}

void QuadTree::adopt(std::uint32_t node, QuadTree& subtree) {
    // The subtree's root is the node; its other nodes follow this tree's last, in their order, so
    // that every four children stay side by side.
    const auto base = static_cast<std::uint32_t>(nodes_.size());
    auto place = [&](std::uint32_t j) { return j == 0 ? node : base + j - 1; };
    nodes_.resize(base + subtree.nodes_.size() - 1);
    slots_.resize(nodes_.size() * room_);
    if (deep_items_.size() < nodes_.size()) deep_items_.resize(nodes_.size());
    for (std::uint32_t j = 0; j < subtree.nodes_.size(); ++j) {
        Node moved = subtree.nodes_[j];
        if (moved.children != NO_CHILDREN) moved.children = place(moved.children);
        nodes_[place(j)] = moved;
        std::copy_n(subtree.slots_.begin() + static_cast<std::ptrdiff_t>(j * room_), room_,
                    slots_.begin() + static_cast<std::ptrdiff_t>(place(j) * room_));
        deep_items_[place(j)] = std::move(subtree.deep_items_[j]);
    }
}

void QuadTree::insert_in_order_into(std::uint32_t node, std::uint32_t number, const Rect& box,
                                    std::span<const Rect> boxes) {
    if (!nodes_[node].bounds.meets(box)) return;
    const std::uint32_t children = nodes_[node].children;
    if (children == NO_CHILDREN) {
        add_to_leaf(node, number);
        return;
    }
    // A node with children holds the first numbers that reached it; an earlier one pushes the
    // last of them down, and that one is earlier than everything below.
    std::span<std::uint32_t> held = items(node);
    auto largest = std::max_element(held.begin(), held.end());
    if (largest != held.end() && number < *largest) {
        std::swap(number, *largest);
        for (std::uint32_t k = 0; k < 4; ++k) insert_in_order_into(children + k, number, boxes[number], boxes);
        return;
    }
    for (std::uint32_t k = 0; k < 4; ++k) insert_in_order_into(children + k, number, box, boxes);
}

void QuadTree::remove_in_order_from(std::uint32_t node, std::uint32_t number, const Rect& box,
                                    std::span<const Rect> boxes) {
    if (!nodes_[node].bounds.meets(box)) return;
    std::span<std::uint32_t> held_items = items(node);
    auto held = std::find(held_items.begin(), held_items.end(), number);
    const std::uint32_t children = nodes_[node].children;
    if (children == NO_CHILDREN) {
        if (held != held_items.end()) erase_item(node, &*held);
        return;
    }
    if (held == held_items.end()) {
        for (std::uint32_t k = 0; k < 4; ++k) remove_in_order_from(children + k, number, box, boxes);
        return;
    }
    // The first number that went on to the children comes back up in its place; when none did,
    // everything that reached this node fits in it again and it is a leaf once more.
    bool any_below = false;
    std::uint32_t first_below = 0;
    for (std::uint32_t k = 0; k < 4; ++k) {
        std::span<const std::uint32_t> below = items(children + k);
        if (below.empty()) continue;
        const std::uint32_t smallest = *std::min_element(below.begin(), below.end());
        if (!any_below || smallest < first_below) first_below = smallest;
        any_below = true;
    }
    if (!any_below) {
        erase_item(node, &*held);
        nodes_[node].children = NO_CHILDREN;
        free_quads_.push_back(children);
        return;
    }
    *held = first_below;
    for (std::uint32_t k = 0; k < 4; ++k) remove_in_order_from(children + k, first_below, boxes[first_below], boxes);
}

void QuadTree::shift_numbers(std::uint32_t from, std::uint32_t delta) {
    ++edits_;
    // Slots past a node's count hold stale numbers that are never read: shifting them too keeps
    // this one branch-free pass.
    for (std::uint32_t& number : slots_) number += number >= from ? delta : 0;
    for (std::vector<std::uint32_t>& deep : deep_items_) {
        for (std::uint32_t& number : deep) number += number >= from ? delta : 0;
    }
}

void QuadTree::query_into(const Rect& rect, std::unordered_set<std::size_t>& out) const {
    for_each_item_meeting(rect, [&out](std::size_t number) { out.insert(number); });
}

std::vector<std::size_t> QuadTree::query(const Rect& rect) const {
    std::unordered_set<std::size_t> found;
    query_into(rect, found);
    return {found.begin(), found.end()};
}

bool QuadTree::keeps_others(std::uint32_t node, const Renumbering& r) const {
    // A node keeps the first numbers that reach it. When all of them come before the change, or
    // all that reach it up to the change's end are among them and none goes, the same ones stay
    // first. Otherwise the node is made again: a change that keeps them after all only costs time.
    const std::span<const std::uint32_t> kept = items(node);
    if (std::all_of(kept.begin(), kept.end(), [&](std::uint32_t n) { return n < r.changed_from; })) return false;
    if (std::any_of(kept.begin(), kept.end(), [&](std::uint32_t n) { return r.new_numbers[n] == GONE; })) return true;
    // The smallest number below a node is held by one of its children.
    const std::uint32_t children = nodes_[node].children;
    for (std::uint32_t k = 0; k < 4; ++k) {
        const std::span<const std::uint32_t> below = items(children + k);
        if (std::any_of(below.begin(), below.end(), [&](std::uint32_t n) { return n < r.changed_to; })) return true;
    }
    return false;
}

void QuadTree::gather(std::uint32_t node, std::vector<std::uint32_t>& out) const {
    const std::span<const std::uint32_t> held = items(node);
    out.insert(out.end(), held.begin(), held.end());
    if (const std::uint32_t children = nodes_[node].children; children != NO_CHILDREN) {
        for (std::uint32_t k = 0; k < 4; ++k) gather(children + k, out);
    }
}

void QuadTree::empty_subtree(std::uint32_t node) {
    if (const std::uint32_t children = nodes_[node].children; children != NO_CHILDREN) {
        for (std::uint32_t k = 0; k < 4; ++k) empty_subtree(children + k);
        free_quads_.push_back(children);
        nodes_[node].children = NO_CHILDREN;
    }
    nodes_[node].count = 0;
    deep_items_[node].clear();
}

void QuadTree::renumber_from(std::uint32_t node, const Renumbering& r, std::vector<std::uint32_t>& remade) {
    const std::uint32_t children = nodes_[node].children;
    if (children != NO_CHILDREN && keeps_others(node, r)) {
        remade.push_back(node);
        return;
    }
    std::span<std::uint32_t> own = items(node);
    for (std::size_t i = 0; i < own.size();) {
        const std::uint32_t to = r.new_numbers[own[i]];
        if (to == GONE) {
            erase_item(node, &own[i]);
            own = items(node);
        } else {
            own[i++] = to;
        }
    }
    if (children == NO_CHILDREN) return;
    for (std::uint32_t k = 0; k < 4; ++k) renumber_from(children + k, r, remade);
}

void QuadTree::take_subtree(std::uint32_t node, QuadTree& from, std::uint32_t from_node) {
    const Node& source = from.nodes_[from_node];
    nodes_[node].count = source.count;
    std::copy_n(from.slots_.begin() + static_cast<std::ptrdiff_t>(from_node * room_), source.count,
                slots_.begin() + static_cast<std::ptrdiff_t>(node * room_));
    deep_items_[node] = std::move(from.deep_items_[from_node]);
    if (source.children == NO_CHILDREN) return;
    const std::uint32_t first = new_quad();
    nodes_[node].children = first;
    for (std::uint32_t k = 0; k < 4; ++k) {
        const Node& child = from.nodes_[source.children + k];
        nodes_[first + k] = {child.bounds, NO_CHILDREN, child.depth, 0};
        take_subtree(first + k, from, source.children + k);
    }
}

void QuadTree::renumber(std::span<const std::uint32_t> new_numbers, std::uint32_t changed_from, std::uint32_t changed_to,
                        std::span<const Rect> boxes, WorkerPool& pool, std::vector<QuadTree>& subtrees) {
    const Renumbering r{new_numbers, changed_from, changed_to, boxes};
    // Where the root's first numbers change, every node below may: a whole build is the cheaper.
    if (nodes_[0].children != NO_CHILDREN && keeps_others(0, r)) {
        build(bounds(), boxes, pool);
        return;
    }
    ++edits_;
    std::vector<std::uint32_t> remade;
    renumber_from(0, r, remade);
    if (remade.empty()) return;
    // Each subtree to be made again is made side by side from the numbers it held, every number
    // that reached its node, into a tree of each worker's own; then they are put in place.
    std::vector<QuadTree>& made = subtrees;
    const std::size_t workers = pool.worker_count();
    while (made.size() < workers) made.emplace_back(bounds(), capacity_, max_depth_);
    for (QuadTree& tree : made) tree.start_again(capacity_, max_depth_);
    std::vector<DownLists> scratch(workers, DownLists(max_depth_ + 1));
    std::vector<std::vector<std::uint32_t>> held(workers);
    struct Made {
        std::uint32_t worker, root;
    };
    std::vector<Made> where(remade.size());
    pool.for_each(remade.size(), [&](std::size_t i, std::size_t worker) {
        std::vector<std::uint32_t>& numbers = held[worker];
        numbers.clear();
        gather(remade[i], numbers);
        std::size_t kept = 0;
        for (const std::uint32_t n : numbers) {
            if (r.new_numbers[n] != GONE) numbers[kept++] = r.new_numbers[n];
        }
        numbers.resize(kept);
        std::sort(numbers.begin(), numbers.end());
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
        const Node& node = nodes_[remade[i]];
        QuadTree& into = made[worker];
        const std::uint32_t root = into.add_root(node.bounds, node.depth);
        into.build_from(root, numbers, boxes, scratch[worker]);
        where[i] = {static_cast<std::uint32_t>(worker), root};
    });
    for (std::size_t i = 0; i < remade.size(); ++i) {
        empty_subtree(remade[i]);
        take_subtree(remade[i], made[where[i].worker], where[i].root);
    }
}
