#include "quadtree.h"

#include <algorithm>

void QuadTree::add_to_leaf(std::uint32_t number) {
    if (items.empty()) items.reserve(std::min<std::size_t>(capacity + 1, 16));  // most leaves fill up to a split
    items.push_back(number);
    if (items.size() > capacity && depth < max_depth) {
        float cx = (bounds.min_x + bounds.max_x) * 0.5f;
        float cy = (bounds.min_y + bounds.max_y) * 0.5f;
        std::size_t d = depth + 1;
        children = std::make_unique<std::array<QuadTree, 4>>(std::array<QuadTree, 4>{
            QuadTree({bounds.min_x, bounds.min_y, cx, cy}, capacity, max_depth, d),
            QuadTree({cx, bounds.min_y, bounds.max_x, cy}, capacity, max_depth, d),
            QuadTree({bounds.min_x, cy, cx, bounds.max_y}, capacity, max_depth, d),
            QuadTree({cx, cy, bounds.max_x, bounds.max_y}, capacity, max_depth, d),
        });
    }
}

void QuadTree::insert(std::size_t number, const Rect& box) {
    if (!bounds.meets(box)) return;
    if (children) {
        for (QuadTree& child : *children) child.insert(number, box);
        return;
    }
    add_to_leaf(static_cast<std::uint32_t>(number));
}

void QuadTree::insert_in_order(std::uint32_t number, const Rect& box, std::span<const Rect> boxes) {
    if (!bounds.meets(box)) return;
    if (!children) {
        add_to_leaf(number);
        return;
    }
    // A node with children holds the first numbers that reached it; an earlier one pushes the
    // last of them down, and that one is earlier than everything below.
    auto largest = std::max_element(items.begin(), items.end());
    if (largest != items.end() && number < *largest) {
        std::swap(number, *largest);
        for (QuadTree& child : *children) child.insert_in_order(number, boxes[number], boxes);
        return;
    }
    for (QuadTree& child : *children) child.insert_in_order(number, box, boxes);
}

void QuadTree::remove_in_order(std::uint32_t number, const Rect& box, std::span<const Rect> boxes) {
    if (!bounds.meets(box)) return;
    auto held = std::find(items.begin(), items.end(), number);
    if (!children) {
        if (held != items.end()) items.erase(held);
        return;
    }
    if (held == items.end()) {
        for (QuadTree& child : *children) child.remove_in_order(number, box, boxes);
        return;
    }
    // The first number that went on to the children comes back up in its place; when none did,
    // everything that reached this node fits in it again and it is a leaf once more.
    const std::uint32_t* first_below = nullptr;
    for (const QuadTree& child : *children) {
        if (child.items.empty()) continue;
        const std::uint32_t* smallest = &*std::min_element(child.items.begin(), child.items.end());
        if (!first_below || *smallest < *first_below) first_below = smallest;
    }
    if (!first_below) {
        items.erase(held);
        children.reset();
        return;
    }
    const std::uint32_t moved_up = *first_below;
    *held = moved_up;
    for (QuadTree& child : *children) child.remove_in_order(moved_up, boxes[moved_up], boxes);
}

void QuadTree::shift_numbers(std::uint32_t from, std::uint32_t delta) {
    for (std::uint32_t& number : items) number += number >= from ? delta : 0;
    if (children) {
        for (QuadTree& child : *children) child.shift_numbers(from, delta);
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
