// The stroke index's tree: meeting test, splitting, queries, and the in-order edits that keep it
// equal to a tree built whole.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <random>
#include <utility>

#include <gtest/gtest.h>

#include "quadtree.h"
#include "stroke_index_check.h"

namespace {

std::vector<std::size_t> sorted(std::vector<std::size_t> v) {
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<std::uint32_t> items_of(QuadTree::NodeRef node) { return {node.items().begin(), node.items().end()}; }

// A small box around (x, y) in the top-left quarter of the default root.
Rect box_at(float x, float y) { return {x - 1, y - 1, x + 1, y + 1}; }

TEST(QuadTree, EmptyRootReturnsNothing) {
    QuadTree tree;
    EXPECT_EQ(tree.bounds(), (Rect{-10000, -10000, 10000, 10000}));
    EXPECT_EQ(tree.capacity(), 10u);
    EXPECT_EQ(tree.max_depth(), 8u);
    EXPECT_TRUE(tree.query({-1e9f, -1e9f, 1e9f, 1e9f}).empty());
}

TEST(QuadTree, SplitKeepsItemsInTheNodeAndSendsLaterOnesDown) {
    QuadTree tree;
    for (std::size_t n = 0; n < 10; ++n) tree.insert(n, box_at(-5000, -5000));
    const QuadTree::NodeRef root = tree.root();
    EXPECT_FALSE(root.has_children());

    tree.insert(10, box_at(-5000, -5000));
    ASSERT_TRUE(root.has_children());
    EXPECT_EQ(root.items().size(), 11u);
    EXPECT_EQ(root.child(0).bounds(), (Rect{-10000, -10000, 0, 0}));
    EXPECT_EQ(root.child(1).bounds(), (Rect{0, -10000, 10000, 0}));
    EXPECT_EQ(root.child(2).bounds(), (Rect{-10000, 0, 0, 10000}));
    EXPECT_EQ(root.child(3).bounds(), (Rect{0, 0, 10000, 10000}));
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(root.child(k).depth(), 1u);
        EXPECT_FALSE(root.child(k).has_children());
        EXPECT_TRUE(root.child(k).items().empty());
    }

    tree.insert(11, box_at(5000, 5000));  // bottom-right only
    EXPECT_EQ(root.items().size(), 11u);
    EXPECT_EQ(items_of(root.child(3)), std::vector<std::uint32_t>{11});
    EXPECT_TRUE(root.child(0).items().empty() && root.child(1).items().empty() && root.child(2).items().empty());

    // The query over the bottom-right quarter sees the root's items too: a superset.
    EXPECT_EQ(tree.query(box_at(5000, 5000)).size(), 12u);
}

TEST(QuadTree, LeavesAtMaximumDepthNeverSplit) {
    QuadTree tree;
    for (std::size_t n = 0; n < 200; ++n) tree.insert(n, box_at(-9990, -9990));  // always in the top-left child
    QuadTree::NodeRef node = tree.root();
    std::size_t stored = node.items().size();
    while (node.has_children()) {
        node = node.child(0);
        stored += node.items().size();
    }
    EXPECT_EQ(node.depth(), 8u);
    EXPECT_GT(node.items().size(), 10u);
    EXPECT_EQ(stored, 200u);  // each number exactly once along this branch

    QuadTree deep({0, 0, 1, 1}, 10, 3, 3);
    for (std::size_t n = 0; n < 50; ++n) deep.insert(n, {0, 0, 1, 1});
    EXPECT_FALSE(deep.root().has_children());
    EXPECT_EQ(deep.root().items().size(), 50u);
}

TEST(QuadTree, StraddlingBoxesLandInSeveralChildrenAndComeBackOnce) {
    QuadTree tree;
    for (std::size_t n = 0; n < 11; ++n) tree.insert(n, box_at(-5000, -5000));
    tree.insert(100, {-10, -10, 10, 10});   // all four quarters
    tree.insert(101, {-10, 4000, 10, 4010});  // the two bottom ones
    const QuadTree::NodeRef root = tree.root();
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(std::ranges::count(root.child(k).items(), 100u), 1);
    EXPECT_EQ(root.child(2).items().back(), 101u);
    EXPECT_EQ(root.child(3).items().back(), 101u);

    auto found = sorted(tree.query({-20, -20, 20, 4020}));
    EXPECT_EQ(std::count(found.begin(), found.end(), 100u), 1);
    EXPECT_EQ(std::count(found.begin(), found.end(), 101u), 1);
    EXPECT_EQ(found.size(), 13u);
}

TEST(QuadTree, TouchingEdgesMeetAndNaNMeetsNothing) {
    QuadTree tree;
    for (std::size_t n = 0; n < 11; ++n) tree.insert(n, box_at(-5000, -5000));
    tree.insert(50, {0, 0, 0, 0});  // the centre point: the corner of all four children
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(items_of(tree.root().child(k)), std::vector<std::uint32_t>{50});

    QuadTree leaf({0, 0, 100, 100}, 10, 8);
    leaf.insert(1, {100, 100, 200, 200});   // touches the corner
    leaf.insert(2, {100.01f, 0, 200, 100});  // just outside
    EXPECT_EQ(items_of(leaf.root()), std::vector<std::uint32_t>{1});
    EXPECT_EQ(leaf.query({-50, -50, 0, 0}), std::vector<std::size_t>{1});  // touches the node
    EXPECT_TRUE(leaf.query({-50, -50, -0.01f, 0}).empty());

    leaf.insert(3, {NAN, 0, 10, 10});
    EXPECT_EQ(leaf.root().items().size(), 1u);
    EXPECT_TRUE(leaf.query({0, NAN, 100, 100}).empty());
}

// A tree built whole, in numbering order, over the default root.
QuadTree built_from(const std::vector<Rect>& boxes, std::size_t capacity, std::size_t max_depth) {
    QuadTree tree(DEFAULT_INDEX_BOUNDS, capacity, max_depth);
    for (std::size_t n = 0; n < boxes.size(); ++n) tree.insert(n, boxes[n]);
    return tree;
}

// Random insertions and removals anywhere in the numbering, each compared with the tree built
// whole from the boxes that are left: small capacities and depths make splits, merges and full
// deepest leaves common. Boxes cluster so that nodes fill, straddle centres and touch edges.
// A reader keeps what it read for as long as the revision stays: every edit moves it on, and a
// copy never shares one with its original, however both are edited afterwards.
TEST(QuadTree, EveryEditAndEveryCopyHasARevisionOfItsOwn) {
    QuadTree tree;
    std::vector<Rect> boxes{box_at(-5000, -5000), box_at(-4000, -5000)};
    std::vector<QuadTree::Revision> seen{tree.revision()};
    auto changed = [&](const char* what) {
        EXPECT_EQ(std::count(seen.begin(), seen.end(), tree.revision()), 0) << what;
        seen.push_back(tree.revision());
    };
    tree.insert(0, boxes[0]);
    changed("insert");
    tree.insert_in_order(1, boxes[1], boxes);
    changed("insert in order");
    tree.shift_numbers(1, 0);
    changed("numbers shifted");
    tree.remove_in_order(1, boxes[1], boxes);
    changed("remove in order");
    tree.query(boxes[0]);
    EXPECT_EQ(tree.revision(), seen.back()) << "a query";

    QuadTree copy = tree;
    const QuadTree::Revision before_reset = tree.revision();
    tree.reset(DEFAULT_INDEX_BOUNDS);
    changed("reset");
    copy.reset(DEFAULT_INDEX_BOUNDS);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), copy.revision()), 0) << "the copy's edits";
    EXPECT_NE(copy.revision(), before_reset);
    QuadTree moved = std::move(copy);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), moved.revision()), 0) << "a move";
    copy = tree;
    EXPECT_NE(copy.revision(), tree.revision()) << "an assignment";
}

TEST(QuadTree, InOrderEditsGiveTheTreeABuildInOrderGives) {
    struct Shape {
        std::size_t capacity;
        std::size_t max_depth;
    };
    for (Shape shape : {Shape{1, 3}, Shape{2, 5}, Shape{3, 2}, Shape{10, 8}}) {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> coord(-10000, 10000);
        std::uniform_real_distribution<float> size(0, 3000);
        auto random_box = [&]() -> Rect {
            switch (rng() % 8) {
                case 0: return {0, 0, 0, 0};                           // the root's centre
                case 1: return {-5000, -5000, -5000, -5000};           // a child's centre
                case 2: return {NAN, NAN, NAN, NAN};                   // meets nothing
                case 3: return {-2500, 100, -2500 + size(rng), 200};  // on a split line
                default: {
                    float x = coord(rng), y = coord(rng);
                    return {x, y, x + size(rng), y + size(rng)};
                }
            }
        };
        std::vector<Rect> boxes;
        QuadTree tree(DEFAULT_INDEX_BOUNDS, shape.capacity, shape.max_depth);
        for (int step = 0; step < 600; ++step) {
            const bool add = boxes.empty() || rng() % 3 != 0;
            const std::size_t at = rng() % (boxes.size() + (add ? 1 : 0));
            const auto n = static_cast<std::uint32_t>(at);
            if (add) {
                tree.shift_numbers(n, 1);
                boxes.insert(boxes.begin() + at, random_box());
                tree.insert_in_order(n, boxes[at], boxes);
            } else {
                tree.remove_in_order(n, boxes[at], boxes);
                tree.shift_numbers(n + 1, static_cast<std::uint32_t>(-1));
                boxes.erase(boxes.begin() + at);
            }
            auto same = test::same_tree(tree, built_from(boxes, shape.capacity, shape.max_depth));
            ASSERT_TRUE(same) << "capacity " << shape.capacity << ", depth " << shape.max_depth << ", step " << step;
        }
    }
}


// Trees made top-down with their subtrees side by side on several threads, of boxes that cluster,
// straddle centres, meet nothing or cover everything: the tree inserting them in order makes, and
// one that the in-order edits go on keeping so.
TEST(QuadTree, BuildingSubtreesSideBySideGivesTheTreeInsertingInOrderGives) {
    struct Shape {
        std::size_t capacity;
        std::size_t max_depth;
    };
    WorkerPool pool(4);
    for (Shape shape : {Shape{1, 3}, Shape{2, 6}, Shape{3, 2}, Shape{10, 8}, Shape{0, 4}}) {
        for (std::size_t count : {0, 1, 11, 12, 3000, 20000}) {
            std::mt19937 rng(static_cast<unsigned>(count + shape.capacity));
            std::uniform_real_distribution<float> coord(-10000, 10000), near(-300, 300), size(0, 400);
            std::vector<Rect> boxes;
            for (std::size_t n = 0; n < count; ++n) {
                // A box over everything lands in every leaf: a few of them.
                if (n % 4999 == 7) {
                    boxes.push_back({-20000, -20000, 20000, 20000});
                    continue;
                }
                switch (rng() % 10) {
                    case 0: boxes.push_back({NAN, NAN, NAN, NAN}); break;
                    case 1: boxes.push_back({0, 0, 0, 0}); break;
                    case 2:
                    case 3: {
                        const float x = near(rng), y = near(rng);
                        boxes.push_back({x, y, x + 1, y + 1});
                        break;
                    }
                    default: {
                        const float x = coord(rng), y = coord(rng);
                        boxes.push_back({x, y, x + size(rng), y + size(rng)});
                    }
                }
            }
            QuadTree tree(DEFAULT_INDEX_BOUNDS, shape.capacity, shape.max_depth);
            tree.build(DEFAULT_INDEX_BOUNDS, boxes, pool);
            const auto where = "capacity " + std::to_string(shape.capacity) + ", depth " +
                               std::to_string(shape.max_depth) + ", " + std::to_string(count) + " boxes";
            ASSERT_TRUE(test::same_tree(tree, built_from(boxes, shape.capacity, shape.max_depth))) << where;
            for (int edit = 0; edit < 20 && !boxes.empty(); ++edit) {
                const auto n = static_cast<std::uint32_t>(rng() % boxes.size());
                tree.remove_in_order(n, boxes[n], boxes);
                tree.shift_numbers(n + 1, static_cast<std::uint32_t>(-1));
                boxes.erase(boxes.begin() + n);
                const auto m = static_cast<std::uint32_t>(rng() % (boxes.size() + 1));
                tree.shift_numbers(m, 1);
                boxes.insert(boxes.begin() + m, {near(rng), near(rng), near(rng) + 500, near(rng) + 500});
                tree.insert_in_order(m, boxes[m], boxes);
            }
            ASSERT_TRUE(test::same_tree(tree, built_from(boxes, shape.capacity, shape.max_depth))) << where << ", edited";
        }
    }
}


// Layers of boxes moved, swapped, deleted and emptied whole, as the Layers window does: the tree
// renumbered in place is the tree a build of the boxes in their new order makes.
TEST(QuadTree, RenumberingAfterLayerEditsGivesTheTreeABuildGives) {
    struct Shape {
        std::size_t capacity;
        std::size_t max_depth;
    };
    WorkerPool pool(2);
    std::vector<QuadTree> subtrees;  // kept from edit to edit and shape to shape, as the document keeps them
    for (Shape shape : {Shape{1, 3}, Shape{2, 6}, Shape{3, 2}, Shape{10, 8}}) {
        std::mt19937 rng(static_cast<unsigned>(31 + shape.capacity));
        std::uniform_real_distribution<float> coord(-10000, 10000), size(0, 600);
        // Some layers lie all over the area, some in a corner of it; a few boxes meet nothing.
        auto layer_of = [&](std::size_t count) {
            const bool corner = rng() % 3 == 0;
            std::vector<Rect> layer;
            for (std::size_t i = 0; i < count; ++i) {
                if (rng() % 40 == 0) {
                    layer.push_back({NAN, NAN, NAN, NAN});
                    continue;
                }
                const float x = corner ? coord(rng) / 8 - 8000 : coord(rng), y = corner ? coord(rng) / 8 + 8000 : coord(rng);
                layer.push_back({x, y, x + size(rng), y + size(rng)});
            }
            return layer;
        };
        std::vector<std::vector<Rect>> layers;
        for (int l = 0; l < 5; ++l) layers.push_back(layer_of(rng() % 400));
        auto flat = [&] {
            std::vector<Rect> boxes;
            for (const auto& layer : layers) boxes.insert(boxes.end(), layer.begin(), layer.end());
            return boxes;
        };
        std::vector<Rect> boxes = flat();
        QuadTree tree(DEFAULT_INDEX_BOUNDS, shape.capacity, shape.max_depth);
        tree.build(DEFAULT_INDEX_BOUNDS, boxes, pool);
        for (int step = 0; step < 200; ++step) {
            // Each layer's first number before the edit, then the edit as the layers' new order.
            std::vector<std::uint32_t> firsts;
            std::uint32_t total = 0;
            for (const auto& layer : layers) {
                firsts.push_back(total);
                total += static_cast<std::uint32_t>(layer.size());
            }
            std::vector<std::size_t> order(layers.size());
            std::iota(order.begin(), order.end(), 0);
            std::optional<std::size_t> emptied;
            const std::size_t from = rng() % layers.size(), to = rng() % layers.size();
            const char* what = "";
            switch (rng() % 4) {
                case 0:
                    what = "move";
                    order.erase(order.begin() + static_cast<std::ptrdiff_t>(from));
                    order.insert(order.begin() + static_cast<std::ptrdiff_t>(to), from);
                    break;
                case 1:
                    what = "swap";
                    if (from + 1 < order.size()) std::swap(order[from], order[from + 1]);
                    break;
                case 2:
                    what = "delete";
                    if (order.size() > 1) order.erase(order.begin() + static_cast<std::ptrdiff_t>(from));
                    break;
                default: what = "clear"; emptied = from;
            }
            std::vector<std::uint32_t> new_numbers(total, QuadTree::GONE);
            std::vector<std::vector<Rect>> moved;
            std::uint32_t next = 0;
            for (std::size_t old : order) {
                if (old == emptied) {
                    moved.emplace_back();
                    continue;
                }
                for (std::size_t i = 0; i < layers[old].size(); ++i) new_numbers[firsts[old] + i] = next++;
                moved.push_back(std::move(layers[old]));
            }
            layers = std::move(moved);
            if (rng() % 4 == 0) layers.push_back(layer_of(rng() % 300));  // a layer added and drawn on
            std::uint32_t changed_from = 0, changed_to = total;
            while (changed_from < total && new_numbers[changed_from] == changed_from) ++changed_from;
            const std::uint32_t shift = next - total;  // modulo 2^32, as the numbers after the change move
            while (changed_to > changed_from && new_numbers[changed_to - 1] != QuadTree::GONE &&
                   new_numbers[changed_to - 1] == changed_to - 1 + shift) {
                --changed_to;
            }
            const std::vector<Rect> before = std::exchange(boxes, flat());
            // The numbers of an added layer's strokes go in after the renumbering, in order.
            tree.renumber(new_numbers, changed_from, changed_to, std::span(boxes).first(next), pool, subtrees);
            for (std::uint32_t n = next; n < boxes.size(); ++n) tree.insert_in_order(n, boxes[n], boxes);
            const auto where = "capacity " + std::to_string(shape.capacity) + ", depth " +
                               std::to_string(shape.max_depth) + ", step " + std::to_string(step) + ", " + what;
            ASSERT_TRUE(test::same_tree(tree, built_from(boxes, shape.capacity, shape.max_depth))) << where;
        }
    }
}

}  // namespace
