#pragma once
// A quad tree over stroke bounding boxes. It stores stroke numbers (positions over all layers).
//
// Built by inserting the numbers in ascending order, a node holds the first capacity + 1 numbers
// that reach it (all of them at the maximum depth, fewer in a leaf), and has children exactly when
// that many reached it; later numbers go on to the children. The tree is therefore a function of
// the ordered boxes alone, and the in-order edits below keep it equal to the tree a whole rebuild
// would make, so a change costs a few paths down the tree instead of a rebuild.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_set>
#include <vector>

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

inline constexpr Rect DEFAULT_INDEX_BOUNDS{-10000.0f, -10000.0f, 10000.0f, 10000.0f};
inline constexpr std::size_t DEFAULT_INDEX_CAPACITY = 10;
inline constexpr std::size_t DEFAULT_INDEX_MAX_DEPTH = 8;

struct QuadTree {
    // Stroke numbers fit 32 bits: four billion strokes would not fit in memory.
    std::vector<std::uint32_t> items;
    Rect bounds = DEFAULT_INDEX_BOUNDS;
    // None, or top-left, top-right, bottom-left, bottom-right (y grows downward).
    std::unique_ptr<std::array<QuadTree, 4>> children;
    std::size_t capacity = DEFAULT_INDEX_CAPACITY;  // a leaf splits when it holds more than this
    std::size_t max_depth = DEFAULT_INDEX_MAX_DEPTH;  // a leaf at this depth never splits
    std::size_t depth = 0;

    QuadTree() = default;
    QuadTree(Rect bounds, std::size_t capacity, std::size_t max_depth, std::size_t depth = 0)
        : bounds(bounds), capacity(capacity), max_depth(max_depth), depth(depth) {}

    // Adds the number to every leaf the box meets. Items a node holds when it splits stay there.
    void insert(std::size_t number, const Rect& box);

    // In-order edits. `boxes` holds the box of every number the tree holds, by number; the tree
    // must have been built in ascending order (by insert or by these edits).
    // Adds a number that is not in the tree where an ascending build would have put it: a number
    // below a full node's largest takes that one's place, which moves on down.
    void insert_in_order(std::uint32_t number, const Rect& box, std::span<const Rect> boxes);
    // Removes a number; the smallest number below each node it leaves moves up into its place.
    void remove_in_order(std::uint32_t number, const Rect& box, std::span<const Rect> boxes);
    // Adds delta (modulo 2^32, so it may be negative) to every number from `from` on: the numbers
    // after an insertion or a removal move along.
    void shift_numbers(std::uint32_t from, std::uint32_t delta);

    // Calls f(number) for the items of every node that meets the rectangle, once per node that
    // holds the number.
    template <typename F>
    void for_each_item_meeting(const Rect& rect, F&& f) const {
        if (!bounds.meets(rect)) return;
        for (std::size_t number : items) f(number);
        if (children) {
            for (const QuadTree& child : *children) child.for_each_item_meeting(rect, f);
        }
    }
    // Adds the items of every node that meets the rectangle: a superset of the boxes that meet it.
    void query_into(const Rect& rect, std::unordered_set<std::size_t>& out) const;
    // The same, each number once, in no particular order.
    std::vector<std::size_t> query(const Rect& rect) const;

private:
    // Appends to a leaf's items, splitting it when it holds more than capacity.
    void add_to_leaf(std::uint32_t number);
};
