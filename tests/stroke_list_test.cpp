// The chunked stroke list against a plain vector of strokes under random changes, copies taken
// and changed on either side, and the chunk sharing that the undo snapshots of the canvas tools
// leave.
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "app/canvas_mesh.h"
#include "app/tamsk_app.h"
#include "platform/paths.h"
#include "stroke_index_check.h"
#include "stroke_list.h"
#include "stroke_support.h"
#include "test_support.h"

namespace {

constexpr std::size_t CHUNK = StrokeList::CHUNK_STROKES;

// A stroke told apart from the others by its width.
Stroke numbered(int n) { return test::drawn_stroke({{static_cast<float>(n), 0}}, static_cast<float>(n)); }

testing::AssertionResult same_as(const StrokeList& list, const std::vector<Stroke>& want) {
    if (list.size() != want.size()) return testing::AssertionFailure() << "size " << list.size() << " not " << want.size();
    if (list.empty() != want.empty()) return testing::AssertionFailure() << "empty";
    std::size_t i = 0;
    for (const Stroke& s : list) {
        if (!(s == want[i])) return testing::AssertionFailure() << "walking forward, stroke " << i;
        ++i;
    }
    if (i != want.size()) return testing::AssertionFailure() << "the walk saw " << i;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (!(*it == want[--i])) return testing::AssertionFailure() << "walking backward, stroke " << i;
    }
    for (std::size_t k = 0; k < want.size(); k += 1 + k % 7) {
        if (!(list[k] == want[k])) return testing::AssertionFailure() << "stroke " << k << " by position";
    }
    if (!want.empty() && !(list.front() == want.front() && list.back() == want.back())) {
        return testing::AssertionFailure() << "front or back";
    }
    // Chunks cover the strokes in order and stay between half and twice the chunk size.
    std::size_t covered = 0;
    for (std::size_t c = 0; c < list.chunk_count(); ++c) {
        const std::span<const Stroke> chunk = list.chunk(c);
        if (chunk.empty() || chunk.size() > 2 * CHUNK || (list.chunk_count() > 1 && chunk.size() < CHUNK / 2)) {
            return testing::AssertionFailure() << "chunk " << c << " holds " << chunk.size();
        }
        if (&chunk.front() != &list[covered]) return testing::AssertionFailure() << "chunk " << c << " out of place";
        covered += chunk.size();
    }
    if (covered != want.size()) return testing::AssertionFailure() << "chunks hold " << covered;
    if (!(list == StrokeList(want))) return testing::AssertionFailure() << "== with the same strokes";
    return testing::AssertionSuccess();
}

// How many of a's chunks b holds too, at any place.
std::size_t shared_chunks(const StrokeList& a, const StrokeList& b) {
    std::set<const Stroke*> of_b;
    for (std::size_t c = 0; c < b.chunk_count(); ++c) of_b.insert(b.chunk(c).data());
    std::size_t n = 0;
    for (std::size_t c = 0; c < a.chunk_count(); ++c) n += of_b.count(a.chunk(c).data());
    return n;
}

TEST(StrokeList, BehavesAsAVectorThroughRandomChangesAndCopies) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        std::mt19937 rng(seed);
        auto pick = [&](std::size_t n) { return n == 0 ? 0 : rng() % n; };
        int next = 0;
        auto fresh = [&](std::size_t n) {
            std::vector<Stroke> made;
            for (std::size_t k = 0; k < n; ++k) made.push_back(numbered(next++));
            return made;
        };
        StrokeList list;
        std::vector<Stroke> want;
        // Copies taken along the way, with what they held: no later change may reach them.
        std::vector<std::pair<StrokeList, std::vector<Stroke>>> copies;
        for (int step = 0; step < 600; ++step) {
            const std::size_t n = want.size();
            const std::size_t before = list.chunk_count();
            const StrokeList copy = list;
            bool one_chunk_touched = false;  // the change stays inside one chunk and keeps its size
            switch (pick(10)) {
                case 0:
                case 1: {  // many at the end, as loading or drawing does, up to some ten chunks
                    for (std::size_t k = n < 10 * CHUNK ? pick(3 * CHUNK) : 0; k > 0; --k) {
                        Stroke s = numbered(next++);
                        want.push_back(s);
                        list.push_back(s);
                    }
                    break;
                }
                case 2: {
                    const std::size_t at = pick(n + 1);
                    Stroke s = numbered(next++);
                    want.insert(want.begin() + static_cast<std::ptrdiff_t>(at), s);
                    list.insert(at, s);
                    break;
                }
                case 3:
                case 4: {  // a range of any length replaced by any number, across chunks or not
                    const std::size_t first = pick(n + 1);
                    const std::size_t count = std::min(n - first, pick(rng() % 4 == 0 ? 3 * CHUNK : 4));
                    std::vector<Stroke> added = fresh(pick(rng() % 4 == 0 ? 3 * CHUNK : 4));
                    want.erase(want.begin() + static_cast<std::ptrdiff_t>(first),
                               want.begin() + static_cast<std::ptrdiff_t>(first + count));
                    want.insert(want.begin() + static_cast<std::ptrdiff_t>(first), added.begin(), added.end());
                    list.replace(first, count, added);
                    break;
                }
                case 5: {
                    const std::size_t first = pick(n + 1);
                    const std::size_t count = std::min(n - first, pick(CHUNK));
                    want.erase(want.begin() + static_cast<std::ptrdiff_t>(first),
                               want.begin() + static_cast<std::ptrdiff_t>(first + count));
                    list.erase(first, count);
                    break;
                }
                case 6:
                case 7: {
                    if (n == 0) break;
                    const std::size_t at = pick(n);
                    const tessellation::Point far{1000.0f + static_cast<float>(step), 1000};
                    want[at].add_point(far);
                    list.edit(at).add_point(far);
                    one_chunk_touched = true;
                    break;
                }
                case 8: {
                    if (n == 0) break;
                    want.pop_back();
                    list.pop_back();
                    break;
                }
                default:
                    if (pick(8) == 0) {
                        want.clear();
                        list.clear();
                    } else if (copies.size() < 6) {
                        copies.emplace_back(list, want);
                    } else {  // a copy taken earlier becomes the list, as an undo does
                        auto& [old_list, old_want] = copies[pick(copies.size())];
                        list = old_list;
                        want = old_want;
                    }
                    break;
            }
            ASSERT_TRUE(same_as(list, want)) << "seed " << seed << ", step " << step;
            if (one_chunk_touched) {
                EXPECT_EQ(shared_chunks(list, copy), before - 1) << "seed " << seed << ", step " << step;
                EXPECT_FALSE(list == copy);
            }
        }
        for (const auto& [old_list, old_want] : copies) ASSERT_TRUE(same_as(old_list, old_want)) << "seed " << seed;
    }
}

TEST(StrokeList, ReadingNeverCopiesAChunk) {
    StrokeList list(std::vector<Stroke>(5 * CHUNK, numbered(1)));
    const StrokeList copy = list;
    const StrokeList& reader = list;
    float widths = 0;
    for (const Stroke& s : reader) widths += s.width;
    for (auto it = reader.rbegin(); it != reader.rend(); ++it) widths += it->width;
    widths += reader[CHUNK].width + reader.at(3 * CHUNK).width + reader.front().width + reader.back().width;
    EXPECT_EQ(widths, static_cast<float>(10 * CHUNK + 4));
    EXPECT_EQ(shared_chunks(list, copy), list.chunk_count());
    EXPECT_THROW((void)reader.at(5 * CHUNK), std::out_of_range);
}

// A drawing of several chunks: the brush's snapshot shares every chunk and the finished stroke
// copies only the last; a whole-drawing frame fills the meshes without copying any; the eraser's
// session snapshot and its cut copy only the chunk of the cut stroke; undo and redo bring the
// index up to the swapped strokes in place.
TEST(StrokeListSharing, AnEditAfterItsSnapshotCopiesOnlyTheChunkItTouches) {
    test::TempDir dir;
    platform::override_executable_dir_for_tests(dir.path());
    TamskApp app;
    app.surface_config.width = 1280;
    app.surface_config.height = 720;
    std::vector<Stroke> grid;
    for (int i = 0; i < 3000; ++i) {
        const float x = static_cast<float>(i % 60) * 10, y = static_cast<float>(i / 60) * 10;
        grid.push_back(test::drawn_stroke({{x, y}, {x + 4, y}}, 2.0f, BrushType::Circle, {0, 0, 1, 1}));
    }
    DocumentState& doc = app.document_state;
    doc.drop_drawing({{0, "Layer 1", true, grid}});
    // Undo and redo swap whole layer lists, so the list is looked up anew each time.
    auto live = [&]() -> const StrokeList& { return doc.layers()[0].strokes; };
    const std::size_t chunks = live().chunk_count();
    ASSERT_GT(chunks, 4u);

    app.tool = Tool::Brush;
    app.handle_pointer_move(700, 700);
    app.handle_mouse_button(ElementState::Pressed, MouseButton::Left);
    app.handle_pointer_move(720, 700);
    app.handle_mouse_button(ElementState::Released, MouseButton::Left);
    ASSERT_EQ(live().size(), 3001u);
    const StrokeList& before_stroke = doc.undo_stack().back().layers[0].strokes;
    EXPECT_EQ(shared_chunks(live(), before_stroke), chunks - 1);
    EXPECT_FALSE(live().chunk(chunks - 1).data() == before_stroke.chunk(chunks - 1).data());

    assemble_frame_mesh(app.collect_visible_strokes(), app.canvas_mesh);
    ASSERT_EQ(app.canvas_mesh.draw_list.size(), 3001u);
    EXPECT_EQ(shared_chunks(live(), before_stroke), chunks - 1);
    EXPECT_FALSE(before_stroke[1234].cached_vertices.empty());  // the shared chunk carries the mesh

    app.tool = Tool::Erase;
    app.brush_size = 5;
    app.handle_pointer_move(1500 % 60 * 10 + 2, 1500 / 60 * 10);
    app.handle_mouse_button(ElementState::Pressed, MouseButton::Left);
    app.handle_mouse_button(ElementState::Released, MouseButton::Left);
    ASSERT_EQ(live().size(), 3000u);
    const StrokeList& before_cut = doc.undo_stack().back().layers[0].strokes;
    EXPECT_EQ(shared_chunks(live(), before_cut), chunks - 1);
    EXPECT_TRUE(test::index_as_rebuilt(doc));

    const std::pair<void (TamskApp::*)(), std::size_t> steps[] = {
        {&TamskApp::undo, 3001}, {&TamskApp::undo, 3000}, {&TamskApp::redo, 3001}, {&TamskApp::redo, 3000}};
    for (const auto& [step, strokes] : steps) {
        (app.*step)();
        EXPECT_EQ(live().size(), strokes);
        ASSERT_TRUE(test::index_as_rebuilt(doc));
    }
    app.undo();
    app.undo();
    ASSERT_EQ(live().size(), grid.size());
    for (std::size_t i = 0; i < grid.size(); ++i) ASSERT_EQ(live()[i].points, grid[i].points) << i;
    platform::override_executable_dir_for_tests(std::nullopt);
}

}  // namespace
