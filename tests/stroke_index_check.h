/*
 * Checks that a document's stroke index equals the quadtree a full rebuild would make.
 * index_as_rebuilt collects every stroke's box from the layers and inserts them into a fresh tree
 * with the index's own capacity and maximum depth. same_tree first compares those two settings,
 * then same_nodes walks both trees together, comparing bounds, depth, item sets and children. The
 * walk stops at the first difference and reports the path of the node where it was found.
 */
#pragma once
// Whether a document's stroke index is the one a whole rebuild makes from its layers: the same
// nodes holding the same numbers, so every query returns the same set.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "document_manager.h"

namespace test {

// Paths grow by one child digit per level, so "root21" is child 1 of child 2 of the root. Items
// are sorted before comparing, so their order inside a node does not matter, but a duplicate or
// missing number does.
inline testing::AssertionResult same_nodes(QuadTree::NodeRef got, QuadTree::NodeRef want, const std::string& where) {
    auto differs = [&](const std::string& what) {
        return testing::AssertionFailure() << "node " << where << ": " << what;
    };
    if (!(got.bounds() == want.bounds())) return differs("bounds");
    if (got.depth() != want.depth()) return differs("depth");
    std::vector<std::uint32_t> got_items(got.items().begin(), got.items().end());
    std::vector<std::uint32_t> want_items(want.items().begin(), want.items().end());
    std::sort(got_items.begin(), got_items.end());
    std::sort(want_items.begin(), want_items.end());
    if (got_items != want_items) {
        return differs(fmt::format("items {} instead of {}", fmt::join(got_items, ","), fmt::join(want_items, ",")));
    }
    if (got.has_children() != want.has_children()) return differs(got.has_children() ? "children" : "no children");
    if (!got.has_children()) return testing::AssertionSuccess();
    for (std::size_t i = 0; i < 4; ++i) {
        auto child = same_nodes(got.child(i), want.child(i), where + std::to_string(i));
        if (!child) return child;
    }
    return testing::AssertionSuccess();
}

inline testing::AssertionResult same_tree(const QuadTree& got, const QuadTree& want) {
    if (got.capacity() != want.capacity() || got.max_depth() != want.max_depth()) {
        return testing::AssertionFailure() << "capacity or maximum depth";
    }
    return same_nodes(got.root(), want.root(), "root");
}

inline testing::AssertionResult index_as_rebuilt(const DocumentState& state) {
    // A dirty flag fails the check even when the nodes would agree, so a pending rebuild cannot
    // hide behind a correct tree.
    if (state.index_dirty()) return testing::AssertionFailure() << "the index is marked dirty";
    // Every box inserted in number order into a root over their union, as the index is defined.
    std::vector<Rect> boxes;
    // The union starts at NO_STROKE_BOXES and grows through fmin and fmax; the isfinite check
    // below treats a non-finite min_x as "no strokes" and uses DEFAULT_INDEX_BOUNDS instead.
    Rect all = NO_STROKE_BOXES;
    for (const Layer& layer : state.layers()) {
        for (const Stroke& stroke : layer.strokes) {
            const Rect& box = boxes.emplace_back(stroke_box(stroke));
            all = {std::fmin(all.min_x, box.min_x), std::fmin(all.min_y, box.min_y), std::fmax(all.max_x, box.max_x),
                   std::fmax(all.max_y, box.max_y)};
        }
    }
    // A margin of 1000 is added on every side: boxes spanning x 0 to 600 give a root from -1000 to
    // 1600.
    const Rect bounds = std::isfinite(all.min_x) ? Rect{all.min_x - 1000, all.min_y - 1000, all.max_x + 1000, all.max_y + 1000}
                                                 : DEFAULT_INDEX_BOUNDS;
    QuadTree rebuilt(bounds, state.stroke_index().capacity(), state.stroke_index().max_depth());
    // Numbers run across all layers in layer order, so the second layer's first stroke follows the
    // last number of the first layer.
    for (std::size_t n = 0; n < boxes.size(); ++n) rebuilt.insert(n, boxes[n]);
    return same_tree(state.stroke_index(), rebuilt);
}

}  // namespace test
