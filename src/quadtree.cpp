#include "quadtree.h"

#include <algorithm>

void QuadTree::insert(std::size_t number, const Rect& box) {
    if (!bounds.meets(box)) return;
    if (children) {
        for (QuadTree& child : *children) child.insert(number, box);
        return;
    }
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

void QuadTree::query_into(const Rect& rect, std::unordered_set<std::size_t>& out) const {
    for_each_item_meeting(rect, [&out](std::size_t number) { out.insert(number); });
}

std::vector<std::size_t> QuadTree::query(const Rect& rect) const {
    std::unordered_set<std::size_t> found;
    query_into(rect, found);
    return {found.begin(), found.end()};
}
