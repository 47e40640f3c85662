#pragma once
// Whether a document's stroke index is the one a whole rebuild makes from its layers: the same
// nodes holding the same numbers, so every query returns the same set.
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "document_manager.h"

namespace test {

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
    if (state.index_dirty) return testing::AssertionFailure() << "the index is marked dirty";
    DocumentState rebuilt;
    rebuilt.layers = clone_layers(state.layers);
    rebuilt.stroke_index = QuadTree(DEFAULT_INDEX_BOUNDS, state.stroke_index.capacity(), state.stroke_index.max_depth());
    rebuilt.index_dirty = true;
    rebuild_stroke_index(rebuilt);
    return same_tree(state.stroke_index, rebuilt.stroke_index);
}

}  // namespace test
