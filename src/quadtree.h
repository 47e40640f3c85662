#pragma once
// A quad tree over stroke bounding boxes. It stores stroke numbers (positions over all layers).
//
// Built by inserting the numbers in ascending order, a node holds the first capacity + 1 numbers
// that reach it (all of them at the maximum depth, fewer in a leaf), and has children exactly when
// that many reached it; later numbers go on to the children. The tree is therefore a function of
// the ordered boxes alone, and the in-order edits below keep it equal to the tree a whole rebuild
// would make, so a change costs a few paths down the tree instead of a rebuild.
//
// The nodes live in one array and their numbers in another, a block of capacity + 1 per node, so
// that moving the numbers along after an insertion is one pass over one array.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_set>
#include <vector>

#include "worker_pool.h"

struct Rect {
    float min_x = 0;
    float min_y = 0;
    float max_x = 0;
    float max_y = 0;

    // Touching edges meet; a NaN coordinate meets nothing.
    bool meets(const Rect& other) const {
        return other.min_x <= max_x && other.max_x >= min_x && other.min_y <= max_y && other.max_y >= min_y;
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The index's arrays keep room for as much again as they hold, in address space only: pages are
// touched as the arrays grow into them, and the strokes drawn after a build or an edit never move
// megabytes of them into fresh memory, which on these machines costs milliseconds.
inline constexpr std::size_t WITH_ROOM = 2;
template <typename T>
std::vector<T> copy_with_room(const std::vector<T>& items) {
    std::vector<T> copy;
    copy.reserve(WITH_ROOM * items.size());
    copy.assign(items.begin(), items.end());
    return copy;
}

inline constexpr Rect DEFAULT_INDEX_BOUNDS{-10000.0f, -10000.0f, 10000.0f, 10000.0f};
inline constexpr std::size_t DEFAULT_INDEX_CAPACITY = 10;
inline constexpr std::size_t DEFAULT_INDEX_MAX_DEPTH = 8;

class QuadTree {
public:
    QuadTree() : QuadTree(DEFAULT_INDEX_BOUNDS, DEFAULT_INDEX_CAPACITY, DEFAULT_INDEX_MAX_DEPTH) {}
    // A root without items. A leaf splits when it holds more than `capacity` numbers, unless it is
    // at `max_depth`.
    QuadTree(Rect bounds, std::size_t capacity, std::size_t max_depth, std::size_t depth = 0);
    // Copies keep room to grow, as a build does.
    QuadTree(const QuadTree& other);
    QuadTree& operator=(const QuadTree& other);
    QuadTree(QuadTree&&) = default;
    QuadTree& operator=(QuadTree&&) = default;

    // Drops every node and number and starts again from a root at depth 0 with new bounds,
    // keeping the storage: a rebuild then allocates next to nothing.
    void reset(Rect bounds);

    // Names what the tree holds: every edit changes it, and no other tree, a copy included, ever
    // has it, so a result read from the tree stays right while the revision stays the same.
    struct Revision {
        std::uint64_t tree;  // drawn for each tree object
        std::uint64_t edits;
        friend bool operator==(const Revision&, const Revision&) = default;
    };
    Revision revision() const { return {identity_.value, edits_}; }

    const Rect& bounds() const { return nodes_[0].bounds; }
    std::size_t capacity() const { return capacity_; }
    std::size_t max_depth() const { return max_depth_; }

    // Adds the number to every leaf the box meets. Items a node holds when it splits stay there.
    void insert(std::size_t number, const Rect& box) {
        ++edits_;
        insert_into(0, static_cast<std::uint32_t>(number), box);
    }

    // Starts again from a root with these bounds and inserts every box in number order: the
    // same tree, with the top levels made first and the subtrees below them made side by side.
    void build(Rect bounds, std::span<const Rect> boxes, WorkerPool& pool);

    // In-order edits. `boxes` holds the box of every number the tree holds, by number; the tree
    // must have been built in ascending order (by insert or by these edits).
    // Adds a number that is not in the tree where an ascending build would have put it: a number
    // below a full node's largest takes that one's place, which moves on down.
    void insert_in_order(std::uint32_t number, const Rect& box, std::span<const Rect> boxes) {
        ++edits_;
        insert_in_order_into(0, number, box, boxes);
    }
    // Removes a number; the smallest number below each node it leaves moves up into its place.
    void remove_in_order(std::uint32_t number, const Rect& box, std::span<const Rect> boxes) {
        ++edits_;
        remove_in_order_from(0, number, box, boxes);
    }
    // Adds delta (modulo 2^32, so it may be negative) to every number from `from` on: the numbers
    // after an insertion or a removal move along.
    void shift_numbers(std::uint32_t from, std::uint32_t delta);

    // A number that leaves the tree in renumber.
    static constexpr std::uint32_t GONE = UINT32_MAX;
    // Old number n becomes new_numbers[n], or leaves the tree where that is GONE, as when layers
    // are moved, deleted or cleared. Only the numbers in [changed_from, changed_to) may change
    // their order among themselves or go; those before keep their numbers and those after keep
    // their order. `boxes` holds the boxes by new number. The tree stays the one an ascending
    // build makes: a node whose first numbers stay first keeps them, renumbered, and only the
    // subtrees below nodes whose first numbers change are made again, from the numbers they held.
    // The subtrees are made in `subtrees`, a tree for each worker, which the caller keeps from edit
    // to edit: the memory they take is then touched once, not at every edit.
    void renumber(std::span<const std::uint32_t> new_numbers, std::uint32_t changed_from, std::uint32_t changed_to,
                  std::span<const Rect> boxes, WorkerPool& pool, std::vector<QuadTree>& subtrees);

    // Calls f(number) for the items of every node that meets the rectangle, once per node that
    // holds the number.
    template <typename F>
    void for_each_item_meeting(const Rect& rect, F&& f) const {
        visit(0, rect, f);
    }
    // Adds the items of every node that meets the rectangle: a superset of the boxes that meet it.
    void query_into(const Rect& rect, std::unordered_set<std::size_t>& out) const;
    // The same, each number once, in no particular order.
    std::vector<std::size_t> query(const Rect& rect) const;

    // One node as tests and diagnostics look at it.
    struct NodeRef {
        const QuadTree* tree;
        std::uint32_t index;

        const Rect& bounds() const { return tree->nodes_[index].bounds; }
        std::size_t depth() const { return tree->nodes_[index].depth; }
        std::span<const std::uint32_t> items() const { return tree->items(index); }
        bool has_children() const { return tree->nodes_[index].children != NO_CHILDREN; }
        // Top-left, top-right, bottom-left, bottom-right (y grows downward).
        NodeRef child(std::size_t k) const {
            return {tree, tree->nodes_[index].children + static_cast<std::uint32_t>(k)};
        }
    };
    NodeRef root() const { return {this, 0}; }

private:
    static constexpr std::uint32_t NO_CHILDREN = 0;  // the root is nobody's child

    // A number of its own for every tree object: a copy or a move draws a new one rather than
    // taking the other tree's, whose edits go on counting from the same place.
    struct Identity {
        Identity();
        Identity(const Identity&) : Identity() {}
        Identity& operator=(const Identity&);
        std::uint64_t value;
    };

    struct Node {
        Rect bounds;
        std::uint32_t children = NO_CHILDREN;  // the first of four consecutive nodes
        std::uint32_t depth = 0;
        std::uint32_t count = 0;  // numbers held below the maximum depth
    };

    bool deepest(std::uint32_t node) const { return nodes_[node].depth >= max_depth_; }
    std::span<const std::uint32_t> items(std::uint32_t node) const;
    std::span<std::uint32_t> items(std::uint32_t node);
    void push_item(std::uint32_t node, std::uint32_t number);
    void erase_item(std::uint32_t node, std::uint32_t* item);

    void insert_into(std::uint32_t node, std::uint32_t number, const Rect& box);
    void insert_in_order_into(std::uint32_t node, std::uint32_t number, const Rect& box, std::span<const Rect> boxes);
    void remove_in_order_from(std::uint32_t node, std::uint32_t number, const Rect& box, std::span<const Rect> boxes);
    // Appends to a leaf's items, splitting it when it holds more than capacity.
    void add_to_leaf(std::uint32_t node, std::uint32_t number);
    // Gives a leaf four children.
    void split(std::uint32_t node);
    // Lists of the numbers on their way down, four per depth, kept from node to node of a build.
    using DownLists = std::vector<std::array<std::vector<std::uint32_t>, 4>>;
    // Makes the subtree of a leaf without items from the numbers that reach it, in ascending
    // order: it keeps the first of them, and the rest go on to the children its split makes.
    // `scratch` holds a set of lists for every depth below the maximum.
    void build_from(std::uint32_t node, std::span<const std::uint32_t> numbers, std::span<const Rect> boxes,
                    DownLists& scratch);
    // Which of the numbers, all of which meet the split node, meet each of its four children.
    void share_out(std::uint32_t node, std::span<const std::uint32_t> numbers, std::span<const Rect> boxes,
                   std::array<std::vector<std::uint32_t>, 4>& children) const;
    struct Renumbering {
        std::span<const std::uint32_t> new_numbers;
        std::uint32_t changed_from, changed_to;
        std::span<const Rect> boxes;
    };
    // Whether the numbers a node with children keeps are others after the renumbering.
    bool keeps_others(std::uint32_t node, const Renumbering& r) const;
    // Renumbers the nodes that keep their first numbers, from the top, and lists the nodes below
    // which the tree is made again.
    void renumber_from(std::uint32_t node, const Renumbering& r, std::vector<std::uint32_t>& remade);
    // Every number of the node and the nodes below it, some more than once.
    void gather(std::uint32_t node, std::vector<std::uint32_t>& out) const;
    // Makes the node a leaf without items, giving up the nodes below it.
    void empty_subtree(std::uint32_t node);
    // Puts a subtree made on its own in place of a leaf without items with the same bounds and depth.
    void adopt(std::uint32_t node, QuadTree& subtree);
    // Drops every node and number, keeping the storage, for trees of this capacity and depth.
    void start_again(std::size_t capacity, std::size_t max_depth);
    // A node that starts another subtree of this tree, outside every other.
    std::uint32_t add_root(const Rect& bounds, std::uint32_t depth);
    // Four new nodes side by side, from those given up where there are any.
    std::uint32_t new_quad();
    // Puts the subtree below `from_node` of the other tree in place of a leaf without items with the
    // same bounds and depth, in nodes given up before where there are any.
    void take_subtree(std::uint32_t node, QuadTree& from, std::uint32_t from_node);
    // Levels that build makes before it shares out the subtrees below them: up to 4^3 of them.
    static constexpr std::size_t SHARED_LEVELS = 3;

    template <typename F>
    void visit(std::uint32_t node, const Rect& rect, F& f) const {
        const Node& n = nodes_[node];
        if (!n.bounds.meets(rect)) return;
        for (std::uint32_t number : items(node)) f(std::size_t{number});
        if (n.children == NO_CHILDREN) return;
        for (std::uint32_t k = 0; k < 4; ++k) visit(n.children + k, rect, f);
    }

    Identity identity_;
    std::uint64_t edits_ = 0;
    std::size_t capacity_;
    std::size_t max_depth_;
    std::size_t room_;  // capacity + 1: what a node below the maximum depth can hold
    std::vector<Node> nodes_;
    std::vector<std::uint32_t> slots_;                     // node i's numbers from i * room_ on
    // The numbers of node i at the maximum depth; kept past the last node, empty, after a reset.
    std::vector<std::vector<std::uint32_t>> deep_items_;
    std::vector<std::uint32_t> free_quads_;                // children given up by merged nodes
};
